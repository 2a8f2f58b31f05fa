#pragma once

#include "core/auth/oauth_credentials.h"
#include "core/di/container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvanell {

class SecureStorageService;

// The OAuth credentials: the build-time settings at once, then values kept
// in the secure store ("oauth.config.*") fill what the build left unset.
class OAuthCredentialsNotifier : public QObject {
    Q_OBJECT
public:
    // Starts from the settings and schedules the secure-store step.
    explicit OAuthCredentialsNotifier(SecureStorageService &store, QObject *parent = nullptr);

    const OAuthCredentials &credentials() const { return m_state; }
    // Whether the secure-store step has ended (read or failed).
    bool overridesLoaded() const { return m_overridesLoaded; }

    static OAuthCredentials fromSettings();
    // The secure-store step; runs once on its own shortly after construction.
    QCoro::Task<> loadOverrides();

Q_SIGNALS:
    // The credentials differ from before: every backend built on them is
    // rebuilt at its next read.
    void changed();

private:
    SecureStorageService &m_store;
    OAuthCredentials m_state;
    bool m_overridesLoaded = false;
};

extern const Provider<OAuthCredentialsNotifier> oauthCredentialsProvider;

} // namespace corvanell
