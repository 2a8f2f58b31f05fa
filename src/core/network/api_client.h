#pragma once

#include "core/di/container.h"
#include "core/network/http_client.h"

#include <QObject>

namespace corvanell {

// The general JSON client (the workflow "http_request" node): relative paths
// go to API_BASE_URL, absolute addresses replace it. Every request, answer
// and failure is logged by method, host and path; queries, headers and
// bodies never reach the log.
class ApiClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kTimeout{30};

    explicit ApiClient(QString baseUrl, QObject *parent = nullptr);
    HttpClient &http() { return m_http; }

private:
    HttpClient m_http;
};

extern const Provider<ApiClient> apiClientProvider;

} // namespace corvanell
