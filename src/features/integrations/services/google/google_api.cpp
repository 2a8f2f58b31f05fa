/*
 * Turns outside text, tokens and replies into the pieces a Google REST call needs, and failures
 * into readable sentences. A caller takes a token, wraps it with headers(), sends through the
 * client built on apiBaseUrl(), and hands the outcome to objectOf(), which goes through
 * responseOf() and throws on a failed request or a non-object body. The handler that catches this
 * calls failureText() for the message. Header values pass through oneLine() before their encoding
 * is chosen, so a line break cannot split a header.
 */
#include "features/integrations/services/google/google_api.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/config/app_config.h"
#include "core/utils/logger.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

namespace corvanell::google {

namespace {

// The limit is 0x7e, so DEL counts as non-ASCII and gets encoded, while control characters below a
// space pass as ASCII. Line breaks would pass too, which is why callers run oneLine() first.
bool isAscii(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7e) return false;
    return true;
}

QString oneLine(QString value) {
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    return value;
}

// Encoded words of at most 75 characters, each holding whole characters.
QByteArray encodedWords(const QString &value) {
    // 39 bytes make 52 base64 characters, 64 with the wrapping: a first word
    // after "Subject: " still fits a 78-character line.
    static constexpr qsizetype kMaxPayload = 39;
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < value.size();) {
        // A surrogate pair is taken as one step of two units, because converting its halves
        // separately would not give valid UTF-8 for the character.
        const qsizetype step = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QByteArray bytes = value.mid(i, step).toUtf8();
        // The word is closed before the character that would overflow it. Twenty "é" of two bytes
        // each make 40 bytes, so nineteen (38 bytes) go in the first word and the last starts a
        // second.
        if (!chunk.isEmpty() && chunk.size() + bytes.size() > kMaxPayload) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += step;
    }
    if (!chunk.isEmpty()) words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

} // namespace

QUrl apiBaseUrl() {
    QString base = AppConfig::setting("GOOGLE_API_BASE_URL");
    if (base.isEmpty()) base = QStringLiteral("https://www.googleapis.com");
    while (base.endsWith(u'/')) base.chop(1);
    return QUrl(base);
}

std::unique_ptr<HttpClient> makeClient(const QUrl &base) {
    HttpClientOptions options;
    options.baseUrl = base;
    options.connectTimeout = kConnectTimeout;
    options.receiveTimeout = kReceiveTimeout;
    return std::make_unique<HttpClient>(options);
}

// A slash in the id becomes %2F, so the id cannot add path levels. The encoded form is pure ASCII,
// which makes the Latin-1 conversion lossless.
QString segment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString failureText(const HttpError &e) {
    if (e.kind() != HttpError::Kind::status) return e.message();
    // A body that is not JSON, or lacks error.message, falls through these lookups to an empty
    // string, so no separate check is needed and the plain message is used.
    const QString detail =
        QJsonDocument::fromJson(e.body()).object().value(u"error").toObject().value(u"message").toString();
    return detail.isEmpty() ? e.message() : e.message() + QStringLiteral(": ") + detail;
}

// Call this only while an exception is being handled: the bare throw rethrows the current one to
// find its type, and with none active it ends the program.
QString failureText() {
    try {
        throw;
    } catch (const HttpError &e) {
        return failureText(e);
    } catch (...) {  // only names the failure being handled
        return currentExceptionText();
    }
}

HttpResponse responseOf(HttpOutcomeOf outcome) {
    if (!outcome) throw outcome.failure();
    return std::move(outcome).value();
}

QJsonObject objectOf(const HttpResponse &response) {
    const QJsonDocument doc = response.json();
    if (!doc.isObject()) throw std::runtime_error("The reply is not a JSON object.");
    return doc.object();
}

QJsonObject objectOf(HttpOutcomeOf outcome) { return objectOf(responseOf(std::move(outcome))); }

QByteArray headerText(const QString &value) {
    const QString line = oneLine(value);
    if (isAscii(line)) return line.toLatin1();
    return encodedWords(line);
}

QByteArray addressHeaderText(const QString &value) {
    const QString line = oneLine(value);
    if (isAscii(line)) return line.toLatin1();
    // Group 1 is the display name and group 2 the bracketed address, which must be printable ASCII
    // without spaces. Text that does not fit this form is encoded as a whole below.
    static const QRegularExpression named(QStringLiteral("^\\s*(.*?)\\s*(<[\\x21-\\x7e]*>)\\s*$"));
    const auto match = named.match(line);
    if (match.hasMatch()) {
        QString name = match.captured(1);
        // Quotes are dropped because the encoded word replaces the quoted form: "Zoë" in quotes is
        // encoded as Zoë. The length check keeps a lone quote, which both starts and ends the
        // name, from passing as a pair.
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) name = name.mid(1, name.size() - 2);
        const QByteArray address = match.captured(2).toLatin1();
        if (name.isEmpty()) return address;
        return encodedWords(name) + ' ' + address;
    }
    return encodedWords(line);
}

// The conversion to UTC must come before the fixed "Z" is added: 10:00 at UTC+2 gives
// 08:00:00.000Z.
QString utcText(const QDateTime &t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

GoogleRestBase::GoogleRestBase(OAuthTokenService &tokens, OAuthProviderConfig config,
                               std::unique_ptr<HttpClient> http, Clock &clock)
    : m_tokens(tokens), m_config(std::move(config)), m_http(std::move(http)), m_clock(clock) {}

GoogleRestBase::~GoogleRestBase() = default;

QCoro::Task<std::optional<QString>> GoogleRestBase::token() {
    auto access = co_await m_tokens.getOrRefreshToken(QStringLiteral("google"), m_config);
    // An empty token is turned into none, so callers have a single case to test before building
    // the headers.
    if (access && access->isEmpty()) access.reset();
    co_return access;
}

HttpHeaders GoogleRestBase::headers(const QString &token) {
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

// `self` is captured by reference, so the provider must outlive the connection.
void rebuildOnGoogleCredentialsChange(Ref &ref, OAuthCredentialsNotifier &credentials, const ProviderBase &self) {
    const auto googleOf = [](const OAuthCredentials &c) { return std::pair(c.googleClientId, c.googleClientSecret); };
    // This snapshot holds the pair at the time of the call. Each change signal is compared with
    // it, so a change to other credentials causes no rebuild.
    const auto built = googleOf(credentials.credentials());
    QPointer<Container> container = &ref.container();
    OAuthCredentialsNotifier *source = &credentials;
    const auto connection = QObject::connect(source, &OAuthCredentialsNotifier::changed, container.data(),
                                             [container, source, built, googleOf, &self] {
                                                 if (!container || container->isDisposed()) return;
                                                 if (googleOf(source->credentials()) == built) return;
                                                 container->invalidate(self);
                                             });
    // Without this, a disposed build's connection would stay active and keep comparing against its
    // old snapshot.
    ref.onDispose([connection] { QObject::disconnect(connection); });
}

} // namespace corvanell::google
