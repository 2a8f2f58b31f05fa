/*
 * Sets up an HttpClient with JSON default headers and one logging interceptor. HttpClient runs the
 * hooks around each fetch, so callers using http() get their log lines without doing anything
 * themselves.
 */
#include "core/network/api_client.h"

#include "core/config/app_config.h"
#include "core/network/network_log.h"
#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger apiClientLog(lcNetwork, "ApiClient");
} // namespace

const Provider<ApiClient> apiClientProvider{"apiClient", [](Ref &) {
    return std::make_unique<ApiClient>(AppConfig::setting("API_BASE_URL"));
}};

// kTimeout is passed twice: as the limit for connecting and as the longest silence afterwards, so
// a slow but steady reply may take longer than 30 seconds in total.
ApiClient::ApiClient(QString baseUrl, QObject *parent)
    : QObject(parent),
      m_http(HttpClientOptions{QUrl(baseUrl), kTimeout, kTimeout,
                               {{"Content-Type", "application/json"}, {"Accept", "application/json"}}}) {
    HttpInterceptor logging;
    // At this point the request may hold only a relative path, so it is resolved here to log the
    // full address.
    logging.onRequest = [this](HttpRequest &request) {
        apiClientLog.debug(QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method),
                                               loggableAddress(m_http.resolve(request))));
    };
    logging.onResponse = [](const HttpRequest &, const HttpResponse &response) {
        apiClientLog.debug(QStringLiteral("%1 %2").arg(response.status).arg(loggableAddress(response.url)));
    };
    logging.onError = [](const HttpRequest &, const HttpError &error) {
        // Without an HTTP reply there is no status to print, so "null" takes its place.
        const QString status = error.hasResponse() ? QString::number(error.status()) : QStringLiteral("null");
        apiClientLog.error(QStringLiteral("%1 %2: %3").arg(status, loggableAddress(error.url()), error.message()));
    };
    m_http.addInterceptor(std::move(logging));
}

} // namespace corvanell
