#pragma once

#include "localbackend/http_message.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvanell::localbackend {

class AuthApi;
class BackendContext;
class HttpListener;
class MemoryApi;
class RestApi;

// The loopback development backend: the authentication and table subset
// of the hosted backend's protocol, on 127.0.0.1, with its data (SQLite
// and the token-signing secret) in one folder.
class LocalBackendServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 0;             // 0: a system-chosen port
        QString dataDir;              // created when missing
        int tokenTtlSecs = 3600;      // access-token lifetime
        int passwordIterations = 100000;
        std::function<QDateTime()> clock;  // empty: the system clock
        // Load limits of the listener.
        int maxConnections = 256;                      // more are answered 503
        qint64 maxBufferedBytes = 64 * 1024 * 1024;    // request bytes held in total
        std::chrono::milliseconds idleTimeout{30000};  // a silent connection is closed after this
    };

    explicit LocalBackendServer(Options options, QObject *parent = nullptr);
    ~LocalBackendServer() override;

    // Opens the data folder, the secret and the database, then listens.
    bool start(QString *error = nullptr);

    quint16 port() const;
    QString url() const;      // "http://127.0.0.1:<port>"
    QString anonKey() const;  // the public API key every request carries

    static constexpr const char *secretFileName = "jwt_secret";
    static constexpr const char *databaseFileName = "localbackend.sqlite";

Q_SIGNALS:
    // A link the hosted backend would have e-mailed (type "signup" or "recovery").
    void linkIssued(const QString &link, const QString &type, const QString &email);
    // One log line: "[INFO] [LocalBackend] POST /auth/v1/token 200".
    void logLine(const QString &line);

private:
    HttpResponse dispatch(const HttpRequest &request);
    std::optional<HttpResponse> checkApiKey(const HttpRequest &request) const;
    bool loadSecret(QByteArray *secret, QString *error) const;
    bool openDatabase(QString *error);

    Options m_options;
    std::unique_ptr<BackendContext> m_context;
    std::unique_ptr<AuthApi> m_auth;
    std::unique_ptr<RestApi> m_rest;
    std::unique_ptr<MemoryApi> m_memory;
    std::unique_ptr<HttpListener> m_listener;
    QString m_anonKey;
};

} // namespace corvanell::localbackend
