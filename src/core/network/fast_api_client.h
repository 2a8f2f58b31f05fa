#pragma once

#include "core/di/container.h"
#include "core/network/http_client.h"

#include <QObject>

namespace corvanell {

class SupabaseAuthService;

// The compute-backend client: JSON over HTTPS at FASTAPI_URL, each request
// carrying the signed-in user's access token. Callers issue requests on
// `http()` with paths relative to the base address ("/memory/user-model").
class FastApiClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kConnectTimeout{10};
    static constexpr std::chrono::seconds kReceiveTimeout{60};

    FastApiClient(QString baseUrl, SupabaseAuthService &auth, QObject *parent = nullptr);

    HttpClient &http() { return m_http; }
    // Whether the compute backend may be used: an address is configured and
    // a user is signed in.
    bool isAvailable() const;

private:
    QString m_baseUrl;
    SupabaseAuthService &m_auth;
    HttpClient m_http;
};

extern const Provider<FastApiClient> fastApiClientProvider;

} // namespace corvanell
