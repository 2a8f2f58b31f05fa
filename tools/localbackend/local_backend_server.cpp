#include "localbackend/local_backend_server.h"

#include "localbackend/auth_api.h"
#include "localbackend/backend_context.h"
#include "localbackend/http_listener.h"
#include "localbackend/log_text.h"
#include "localbackend/memory_api.h"
#include "localbackend/rest_api.h"
#include "localbackend/secret_tokens.h"
#include "localbackend/table_schema.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanell::localbackend {

namespace {

// 48 bytes make 64 base64 characters in the file, and stay above the 32 bytes `loadSecret` demands
// when it reads them back.
constexpr int secretBytes = 48;
// The anonymous key's times are fixed, so one data folder always gives the
// same key and a configured client keeps working across restarts.
constexpr qint64 anonIssuedAt = 1700000000;
constexpr qint64 anonExpiresAt = 4102444800;  // 2100-01-01

// Run on every start, also against a database that already has these tables, hence IF NOT EXISTS
// throughout. A column added here does not reach a table that exists already.
const char *authSchema[] = {
    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, "
    "user_metadata TEXT NOT NULL DEFAULT '{}', email_confirmed_at TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, last_sign_in_at TEXT)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens (token_digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "session_id TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0, revoked INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS refresh_tokens_user ON refresh_tokens (user_id)",
    "CREATE TABLE IF NOT EXISTS one_time_tokens (token_digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "type TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS auth_codes (code_digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "challenge TEXT NOT NULL, method TEXT NOT NULL, provider TEXT, expires_at INTEGER NOT NULL, "
    "used INTEGER NOT NULL DEFAULT 0)",
};

} // namespace

LocalBackendServer::LocalBackendServer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_context(std::make_unique<BackendContext>()) {
    // Qt keeps database connections in a process-wide registry by name, so the UUID lets several
    // servers live in one process without replacing each other's connection.
    m_context->connectionName = QStringLiteral("corvanell-localbackend-") + QUuid::createUuid().toString(QUuid::Id128);
    m_context->clock = m_options.clock;
    m_context->tokenTtlSecs = m_options.tokenTtlSecs;
    m_context->passwordIterations = m_options.passwordIterations;
    // Capturing `this` works because the server owns the context. The log line ends in a colon and
    // the link follows through its own signal, so the two emits must keep this order.
    m_context->link = [this](const QString &link, const QString &type, const QString &email) {
        Q_EMIT logLine(QStringLiteral("[INFO] [LocalBackend] %1 link for %2:").arg(type, escapedForLog(email)));
        Q_EMIT linkIssued(link, type, email);
    };
}

LocalBackendServer::~LocalBackendServer() {
    // The listener goes first, so no request can reach an API object that is being destroyed. The
    // API objects go next, while the context they were given still exists.
    m_listener.reset();
    m_memory.reset();
    m_rest.reset();
    m_auth.reset();
    const QString name = m_context->connectionName;
    if (QSqlDatabase::contains(name)) {
        // The handle is a temporary that dies with this statement, as `removeDatabase` needs: a
        // handle still held there makes Qt warn that the connection is in use. `false` keeps
        // `database` from opening the connection just to close it.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

// Reads the stored secret, or makes one when the file is missing. Keeping it across restarts is
// what keeps earlier tokens valid. `error` must not be null; it is set on each `false` return.
bool LocalBackendServer::loadSecret(QByteArray *secret, QString *error) const {
    const QString path = QDir(m_options.dataDir).filePath(QString::fromLatin1(secretFileName));
    QFile file(path);
    if (file.exists()) {
        ::chmod(QFile::encodeName(path).constData(), 0600);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        *secret = QByteArray::fromBase64(file.readAll().trimmed());
        // `fromBase64` skips characters it does not know, so a damaged file shows up as too few
        // bytes rather than as a decoding error. The file is not replaced here, because a new
        // secret would invalidate every token signed with the old one.
        if (secret->size() < 32) {
            *error = QStringLiteral("The signing secret in %1 is damaged; remove the file to make a new one").arg(path);
            return false;
        }
        return true;
    }
    // Created with owner-only permissions from the start, never widened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    *secret = SecretTokens::randomBytes(secretBytes);
    // `write` may only fill the buffer of `QFile`, so a full disk can show up first in `flush`.
    // Without the removal, the next start would find a short file and refuse it as damaged.
    if (file.write(secret->toBase64() + '\n') < 0 || !file.flush()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        file.remove();
        return false;
    }
    return true;
}

bool LocalBackendServer::openDatabase(QString *error) {
    const QString path = QDir(m_options.dataDir).filePath(QString::fromLatin1(databaseFileName));
    // Made (or narrowed) to 0600 before SQLite opens it; SQLite gives its
    // "-wal" and "-shm" files the database file's mode.
    const QByteArray file = QFile::encodeName(path);
    // There is no O_TRUNC, so an existing database keeps its content. The mode given here applies
    // only to a file this call creates; the loop below narrows older ones.
    if (const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0) ::close(fd);
    // An earlier run may have left the side files behind. `lstat` with S_ISREG passes over missing
    // files and symbolic links.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = file + suffix;
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(name.constData(), 0600);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_context->connectionName);
    db.setDatabaseName(path);
    if (!db.open()) {
        *error = QStringLiteral("Cannot open the database: %1").arg(db.lastError().text());
        return false;
    }
    // The statements run in list order, so each table comes before its index. WAL lets readers go
    // on while one connection writes; the timeout makes SQLite wait up to 5000 ms for a lock
    // before it reports failure.
    QStringList statements{QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA busy_timeout=5000")};
    for (const char *sql : authSchema) statements << QString::fromLatin1(sql);
    for (const TableSchema &t : TableSchema::all()) statements << t.createSql();
    statements << MemoryApi::schema();
    for (const QString &sql : statements) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            *error = QStringLiteral("Cannot prepare the database: %1").arg(q.lastError().text());
            return false;
        }
    }
    return true;
}

// `m_listener` is assigned only after listening has succeeded, so it doubles as the mark of a
// started server: after a failed start it is null and `port()` gives 0.
bool LocalBackendServer::start(QString *error) {
    QString problem;
    // Callers may pass no `error`, while the helpers below write through their pointer, so they
    // get `problem` instead.
    auto fail = [&](const QString &text) {
        if (error) *error = text;
        return false;
    };
    if (m_listener) return fail(QStringLiteral("Already started"));
    if (m_options.dataDir.isEmpty()) return fail(QStringLiteral("No data folder given"));
    if (m_options.tokenTtlSecs <= 0) return fail(QStringLiteral("The token lifetime must be positive"));
    if (m_options.passwordIterations < 1) return fail(QStringLiteral("The password hash needs at least one iteration"));
    // The folder holds password hashes and the signing secret: owner only,
    // also when it was made beforehand (scripts/run makes it).
    if (!QDir().mkpath(m_options.dataDir)) return fail(QStringLiteral("Cannot create %1").arg(m_options.dataDir));
    if (::chmod(QFile::encodeName(m_options.dataDir).constData(), 0700) != 0)
        return fail(QStringLiteral("Cannot make %1 private").arg(m_options.dataDir));
    QByteArray secret;
    if (!loadSecret(&secret, &problem)) return fail(problem);
    m_context->jwt = JwtCodec(secret);
    // The codec must hold the secret before this call. Claims and HMAC are both deterministic, so
    // the same secret gives the same key text each time.
    m_anonKey = QString::fromLatin1(m_context->jwt.sign(QJsonObject{{"iss", "corvanell-localbackend"},
                                                                    {"role", "anon"},
                                                                    {"iat", anonIssuedAt},
                                                                    {"exp", anonExpiresAt}}));
    if (!openDatabase(&problem)) return fail(problem);

    // Made before the listener, because `dispatch` uses these pointers without checking them.
    m_auth = std::make_unique<AuthApi>(*m_context);
    m_rest = std::make_unique<RestApi>(*m_context);
    m_memory = std::make_unique<MemoryApi>(*m_context);
    HttpListener::Limits limits;
    limits.maxConnections = m_options.maxConnections;
    limits.maxBufferedBytes = m_options.maxBufferedBytes;
    limits.idleTimeout = m_options.idleTimeout;
    auto listener = std::make_unique<HttpListener>([this](const HttpRequest &r) { return dispatch(r); }, limits);
    if (!listener->listen(m_options.port, &problem))
        return fail(QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(m_options.port).arg(problem));
    m_listener = std::move(listener);
    // With port 0 the real port is known only after listening, and `url()` reads it from
    // `m_listener`; any earlier this would store a URL ending in ":0".
    m_context->baseUrl = url();
    return true;
}

quint16 LocalBackendServer::port() const { return m_listener ? m_listener->port() : 0; }

QString LocalBackendServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString LocalBackendServer::anonKey() const { return m_anonKey; }

// Gives a finished 401 answer to send back, or `nullopt` when the request may go on.
std::optional<HttpResponse> LocalBackendServer::checkApiKey(const HttpRequest &request) const {
    const QByteArray key = request.header("apikey");
    if (key.isEmpty())
        return HttpResponse::error(401, QStringLiteral("no_api_key"), QStringLiteral("No API key found in request"));
    if (!m_context->jwt.verify(key, m_context->nowSecs()).ok())
        return HttpResponse::error(401, QStringLiteral("invalid_api_key"), QStringLiteral("Invalid API key"));
    return std::nullopt;
}

// The order of the branches matters: "/auth/v1/authorize" also matches the "/auth/v1/" prefix, and
// would be asked for an API key if that branch came first.
HttpResponse LocalBackendServer::dispatch(const HttpRequest &request) {
    HttpResponse response;
    const QString &path = request.path;
    if (path == QLatin1String("/health") && request.method == "GET") {
        response = HttpResponse::json(200, QJsonObject{{"status", "ok"}});
    } else if (path == QLatin1String("/auth/v1/authorize")) {
        // Opened by the system browser, which carries no API key.
        response = m_auth->authorize(request);
    } else if (path.startsWith(QLatin1String("/auth/v1/"))) {
        // `mid(8)` keeps the slash: "/auth/v1/token" reaches `handle` as "/token".
        if (auto refused = checkApiKey(request)) response = *refused;
        else response = m_auth->handle(request, path.mid(8));
    } else if (path.startsWith(QLatin1String("/rest/v1/")) && !path.mid(9).contains(QLatin1Char('/'))) {
        // `mid(9)` drops the slash too: "/rest/v1/items" gives "items". A further slash, as in
        // "/rest/v1/items/1", fails the condition above and ends in the 404.
        if (auto refused = checkApiKey(request)) response = *refused;
        else response = m_rest->handle(request, path.mid(9));
    } else if (path.startsWith(QLatin1String("/memory/"))) {
        // The compute backend's memory endpoints: a user's bearer token, no API key.
        response = m_memory->handle(request);
    } else {
        response = HttpResponse::error(404, QStringLiteral("not_found"), QStringLiteral("Not found"));
    }
    // The path only: queries and bodies may carry secrets.
    Q_EMIT logLine(QStringLiteral("[INFO] [LocalBackend] %1 %2 %3")
                       .arg(escapedForLog(QString::fromLatin1(request.method)), escapedForLog(path))
                       .arg(response.status));
    return response;
}

} // namespace corvanell::localbackend
