/*
 * Sets up an HttpClient that adds the current access token to each outgoing request and logs a
 * warning on a 401. The token is read from the auth service per request, so a refreshed token is
 * used from the next request on without rebuilding the client.
 */
#include "core/network/fast_api_client.h"

#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/config/app_config.h"
#include "core/network/network_log.h"
#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger authLog(lcNetwork, "FastAPI.Auth");
} // namespace

const Provider<FastApiClient> fastApiClientProvider{"fastApiClient", [](Ref &ref) {
    return std::make_unique<FastApiClient>(AppConfig::setting("FASTAPI_URL"), ref.read(supabaseAuthProvider));
}};

// m_http is built from m_baseUrl, not from the parameter, which has been moved from by then. This
// relies on m_baseUrl being declared before m_http in the class.
FastApiClient::FastApiClient(QString baseUrl, SupabaseAuthService &auth, QObject *parent)
    : QObject(parent),
      m_baseUrl(std::move(baseUrl)),
      m_auth(auth),
      m_http(HttpClientOptions{QUrl(m_baseUrl), kConnectTimeout, kReceiveTimeout, {}}) {
    HttpInterceptor bearer;
    bearer.onRequest = [this](HttpRequest &request) {
        // The token as it stands; the backend client refreshes on its own.
        const QString token = m_auth.client().currentAccessToken();
        // With no token the request still goes out, just without this header; setHeader replaces
        // an Authorization value the caller set.
        if (!token.isEmpty()) request.setHeader("Authorization", "Bearer " + token.toUtf8());
    };
    // Only logs: the request is not repeated here, and the caller still receives the 401 as an
    // HttpError.
    bearer.onError = [](const HttpRequest &, const HttpError &error) {
        if (error.hasResponse() && error.status() == 401)
            authLog.warning(QStringLiteral(
                "FastAPI returned 401 \u2014 JWT likely expired. Supabase SDK will auto-refresh on next request."));
    };
    m_http.addInterceptor(std::move(bearer));
}

// Callers have to ask this themselves; http() hands out the client either way.
bool FastApiClient::isAvailable() const { return !m_baseUrl.isEmpty() && m_auth.isAuthenticated(); }

} // namespace corvanell
