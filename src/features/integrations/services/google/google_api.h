#pragma once

#include "core/auth/oauth_provider_config.h"
#include "core/di/container.h"
#include "core/network/http_client.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Clock;
class OAuthCredentialsNotifier;
class OAuthTokenService;

// What a service backend operation yields: a value, or a finished sentence
// for the user or the model. Exactly one is set; callers test `error` first.
template <class T>
class GoogleResult {
public:
    static GoogleResult ok(T value) {
        GoogleResult r;
        r.value = std::move(value);
        return r;
    }
    static GoogleResult err(QString text) {
        GoogleResult r;
        r.error = std::move(text);
        return r;
    }
    bool isOk() const { return !error.has_value(); }

    std::optional<T> value;
    std::optional<QString> error;

private:
    GoogleResult() = default;
};

namespace google {

// Google answers slowly at times (large mailboxes, exports), but a request
// that hangs must still end: these bounds are generous on purpose.
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kReceiveTimeout{90};

inline const QString kTokenMissing = QStringLiteral("Google OAuth token missing.");

// The host of the Google REST APIs: the setting GOOGLE_API_BASE_URL, else
// Google's own.
QUrl apiBaseUrl();
// A client for the Google REST APIs under `base`, with the time-outs above.
std::unique_ptr<HttpClient> makeClient(const QUrl &base = apiBaseUrl());

// One caller-given id as a single percent-encoded path segment.
QString segment(const QString &id);

// Text of a failed request, for an error sentence: an error status adds the
// service's own message when its reply carries one.
QString failureText(const HttpError &failure);
// The same for the exception being handled.
QString failureText();

// The reply of a finished request; a failed one is thrown as its `HttpError`,
// which the backends' handlers turn into their error result.
HttpResponse responseOf(HttpOutcomeOf outcome);
// The reply body as a JSON object; throws when it is not one.
QJsonObject objectOf(const HttpResponse &response);
QJsonObject objectOf(HttpOutcomeOf outcome);

// A header value from outside text: CR and LF become spaces, so the value
// stays on its one header line, and a value with non-ASCII characters is
// written as RFC 2047 encoded words (UTF-8, base64), folded between words.
QByteArray headerText(const QString &value);
// An address header ("Name <a@b>" or a bare address): the same, but only the
// display name is encoded, so the address itself stays readable.
QByteArray addressHeaderText(const QString &value);

// ISO-8601 text of an instant in UTC with milliseconds and "Z".
QString utcText(const QDateTime &t);

// Token, headers and description shared by the three real Google backends.
class GoogleRestBase {
public:
    GoogleRestBase(OAuthTokenService &tokens, OAuthProviderConfig config, std::unique_ptr<HttpClient> http,
                   Clock &clock);
    virtual ~GoogleRestBase();

protected:
    // The current access token of "google", refreshed first when expired;
    // nothing when there is none.
    QCoro::Task<std::optional<QString>> token();
    // The one header every request carries: "Authorization: Bearer <token>".
    static HttpHeaders headers(const QString &token);

    OAuthTokenService &m_tokens;
    OAuthProviderConfig m_config;
    std::unique_ptr<HttpClient> m_http;
    Clock &m_clock;
};

// Makes `self` rebuild when the Google client id or secret changes.
void rebuildOnGoogleCredentialsChange(Ref &ref, OAuthCredentialsNotifier &credentials, const ProviderBase &self);

} // namespace google
} // namespace corvanell
