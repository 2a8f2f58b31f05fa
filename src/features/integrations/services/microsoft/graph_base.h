#pragma once

#include "core/network/http_client.h"
#include "core/utils/logger.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <variant>

namespace corvanell {

// What a Microsoft backend operation gives: a value, or a finished sentence
// for the user or the model. A success exactly when `error` is absent.
// Operations without a value use `MsResult<std::monostate>`.
template <class T>
struct MsResult {
    std::optional<T> value;
    std::optional<QString> error;

    static MsResult ok(T v = T{}) { return {std::move(v), std::nullopt}; }
    static MsResult err(QString text) { return {std::nullopt, std::move(text)}; }
    bool isOk() const { return !error.has_value(); }
};

// Where and how the Graph service is reached. The base address carries the
// version prefix; it also decides which addresses paging may follow and
// where a download may take the bearer token: the same scheme, host and port.
struct GraphSettings {
    QUrl baseUrl{QStringLiteral("https://graph.microsoft.com/v1.0")};
    // Generous, so that a slow mailbox still answers, but a dead connection
    // ends in the usual error text instead of hanging the tool loop.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds receiveTimeout{std::chrono::seconds(120)};

    // The public endpoint, or MICROSOFT_GRAPH_BASE_URL when set (tests).
    static GraphSettings fromEnvironment();
};

// Gives the Microsoft access token, refreshed when expired; nothing when none
// is stored or a refresh failed. Failures of the secure store pass through.
using GraphTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

// A response body that is not what the operation expects (a missing id, a
// wrong type). Its text is the error text.
class GraphDataError : public std::runtime_error {
public:
    explicit GraphDataError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

inline const QString kMsTokenMissing = QStringLiteral("MS OAuth token missing.");

// The readable form of a failed Graph request: "HTTP <status> — <code>:
// <message>" for a Graph error object, "HTTP <status> — <body>" for a text
// body, else the failure's own message; "null" as status when no answer came.
// Anything other than a failed request gives its own text.
QString extractGraphError(const std::exception &failure);
QString extractGraphError(std::exception_ptr failure);

// A Graph time stamp of a date-time-with-zone object: a text without zone
// mark is UTC; any number of fraction digits. Nothing for an empty or
// unreadable text; otherwise local time.
std::optional<QDateTime> parseGraphUtc(const QString &text);
// A time stamp read as it comes ("receivedDateTime"): with a zone it stays
// UTC, without one it is local time; nothing when unreadable.
std::optional<QDateTime> parseGraphTimestamp(const QString &text);
// "2026-04-14T09:00:00.000Z": the instant in UTC.
QString graphUtcText(const QDateTime &instant);
// {"dateTime": <UTC text>, "timeZone": "UTC"}.
QJsonObject graphDateTimeZone(const QDateTime &instant);
// One caller-given id as a single percent-encoded path segment.
QString graphSegment(const QString &id);
// Query parts joined by "&"; values encoded for a URL, "$", "," and quotes kept.
QString graphQuery(const QList<QPair<QString, QString>> &parts);
// The text under `key`; "" when absent or of another type.
QString graphText(const QJsonObject &object, QStringView key);
// The text "id" of the first element of a collection's "value" list; "" when
// the list is empty or that element has none.
QString firstCollectionId(const QJsonObject &collection);

// The request base the Graph backends share: token lookup, bearer header,
// paging over "@odata.nextLink", downloads. Holds no cache.
class MsGraphBase {
public:
    MsGraphBase(GraphTokenSource tokens, GraphSettings settings, const AppLogger &log);
    virtual ~MsGraphBase();
    MsGraphBase(const MsGraphBase &) = delete;
    MsGraphBase &operator=(const MsGraphBase &) = delete;

    static constexpr int kMaxPages = 100;

    // Every element of the "value" arrays of a collection and its following
    // pages, at most kMaxPages pages. A next link that leaves the base's
    // scheme, host or port ends the paging with a log line: the token never
    // goes elsewhere. A failed page request fails the call.
    QCoro::Task<QList<QJsonObject>> paginate(QString url, QString token);

protected:
    // The token, or nothing (also for an empty one).
    QCoro::Task<std::optional<QString>> token();
    // {"Authorization": "Bearer <token>"}.
    static HttpHeaders headers(const QString &token);
    // The base address followed by `path` ("/me/messages?...").
    QString url(const QString &path) const;

    QCoro::Task<QJsonObject> getObject(QString path, QString token, HttpHeaders extra = {});
    // A JSON object body; an empty answer counts as an empty object.
    QCoro::Task<QJsonObject> sendJson(QByteArray method, QString path, QString token, QJsonObject body,
                                      HttpHeaders extra = {});
    // A JSON list body; the answer is not read.
    QCoro::Task<> sendJsonList(QByteArray method, QString path, QString token, QJsonArray body);
    QCoro::Task<> sendEmpty(QByteArray method, QString path, QString token, HttpHeaders extra = {});
    // The content at `path` as bytes. Redirects are followed by hand: a hop
    // to another origin (signed download links) carries no Authorization.
    QCoro::Task<QByteArray> download(QString path, QString token);

    // Logs "<operation> failed" with the current exception.
    void logFailure(const QString &operation) const;
    bool sameOrigin(const QUrl &url) const;

    const AppLogger &m_log;

private:
    GraphTokenSource m_tokens;
    GraphSettings m_settings;
    HttpClient m_http;
    QNetworkAccessManager m_downloads;
};

} // namespace corvanell
