/*
 * Takes incoming links to the backend and reports the outcome on the message bar. The start-up
 * link is handled first, then the handler subscribes and drains what the source kept. Each link is
 * tried as an OAuth code return and otherwise checked as a token-hash link. Both ways suspend
 * while the backend answers, and the handler may be destroyed meanwhile, so after a wait its
 * members are touched only once a QPointer shows that it still exists.
 */
#include "core/auth/deep_link_handler.h"

#include "core/auth/auth_callback.h"
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/backend_log.h"
#include "core/backend/supabase_client.h"
#include "core/navigation/message_bar.h"
#include "core/platform/deep_link_source.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"

#include <QPointer>
#include <QUrlQuery>

namespace corvanell {

namespace {
const AppLogger deepLinkHandlerLog(lcBackend, "DeepLink");

QString withoutQuery(const QUrl &link) {
    return link.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// The return of an OAuth sign-in: "corvanell://auth-callback?code=...".
QString authCodeOf(const QUrl &link) {
    if (link.scheme() != QLatin1String("corvanell") || link.host() != QLatin1String("auth-callback")) return {};
    const QUrlQuery query(link);
    // A token hash takes precedence: a link with both parameters is verified as an e-mail link,
    // and its code is not used.
    if (query.hasQueryItem(QString::fromLatin1("token_hash"))) return {};
    return query.queryItemValue(QString::fromLatin1("code"), QUrl::FullyDecoded);
}
} // namespace

const Provider<DeepLinkHandler> deepLinkHandlerProvider{"deepLinkHandler", [](Ref &ref) {
    auto handler = std::make_unique<DeepLinkHandler>(
        ref.read(deepLinkSourceProvider), ref.read(supabaseAuthProvider).client(), ref.read(messageBarProvider),
        ref.read(passwordRecoveryActiveProvider));
    detach(handler->initialize(), "DeepLink");
    // The callback may outlive the handler, whose ownership passes to the caller on return; the
    // guard then turns null and nothing is called.
    QPointer<DeepLinkHandler> guard = handler.get();
    ref.onDispose([guard] {
        if (guard) guard->dispose();
    });
    return handler;
}};

DeepLinkHandler::DeepLinkHandler(DeepLinkSource &source, SupabaseClient &client, MessageBar &messages,
                                 PasswordRecoveryState &recovery, QObject *parent)
    : QObject(parent), m_source(source), m_client(client), m_messages(messages), m_recovery(recovery) {}

DeepLinkHandler::~DeepLinkHandler() { dispose(); }

// Can be called repeatedly: the connection is reset, so the destructor's call after the provider's
// does nothing more.
void DeepLinkHandler::dispose() {
    if (m_subscription) disconnect(m_subscription);
    m_subscription = {};
}

void DeepLinkHandler::show(const QString &text) { m_messages.show(text); }

QCoro::Task<> DeepLinkHandler::initialize() {
    if (m_subscription) co_return;
    QPointer<DeepLinkHandler> self = this;
    try {
        const auto initial = m_source.initialLink();
        if (initial) co_await handle(*initial);
    } catch (...) {  // later links are still handled
        deepLinkHandlerLog.error(QString::fromUtf8("Failed to read initial deep-link URI"), currentExceptionText());
    }
    // Checked again because the wait above lets other code run: the handler may be gone, or a
    // second initialize may have subscribed first. Connecting twice would handle each later link
    // twice.
    if (!self || m_subscription) co_return;
    m_subscription = connect(&m_source, &DeepLinkSource::linkReceived, this,
                             [this](const QUrl &link) { detach(handle(link), "DeepLink"); });
    // Links handed over while the app started (or while the initial link was
    // being verified) waited in the source; they are handled now, in order.
    for (const QUrl &link : m_source.takePendingLinks()) detach(handle(link), "DeepLink");
}

QCoro::Task<> DeepLinkHandler::handle(QUrl link) {
    // The query carries the one-time token: never logged.
    deepLinkHandlerLog.info(QString::fromUtf8("Received deep link: ") + withoutQuery(link));
    QPointer<DeepLinkHandler> self = this;

    const QString code = authCodeOf(link);
    // Without an exchange under way the code is of no use, and the link falls through to the
    // parser. Having no token_hash, it ends there as an invalid link, and the user sees "Invalid
    // link: Missing token_hash query parameter."
    if (!code.isEmpty() && m_client.hasPendingCodeExchange()) {
        QString failure;
        try {
            co_await m_client.exchangeCodeForSession(code);
        } catch (const BackendAuthError &e) {
            deepLinkHandlerLog.warning(QString::fromUtf8("OAuth code exchange failed: ") + e.message());
            failure = QString::fromUtf8("Could not verify link: ") + e.message();
        } catch (...) {  // becomes the failure shown for the link
            deepLinkHandlerLog.error(QString::fromUtf8("OAuth code exchange unexpected error"), currentExceptionText());
            failure = QString::fromUtf8("Could not verify link. Please try again.");
        }
        // Success and failure both pass this check, since show uses a member. The logging in the
        // catch blocks needs none, as the logger belongs to the file and not to the handler.
        if (!self) co_return;
        if (failure.isEmpty()) {
            deepLinkHandlerLog.info(QString::fromUtf8("OAuth code exchange succeeded"));
            show(QString::fromUtf8("Signed in."));
        } else {
            show(failure);
        }
        co_return;
    }

    const AuthCallbackResult parsed = parseAuthCallbackUri(link);
    if (const auto *ignored = std::get_if<AuthCallbackIgnored>(&parsed)) {
        deepLinkHandlerLog.debug(QString::fromUtf8("Ignoring deep link: ") + ignored->reason);
        co_return;
    }
    if (const auto *invalid = std::get_if<AuthCallbackInvalid>(&parsed)) {
        deepLinkHandlerLog.warning(QString::fromUtf8("Invalid auth callback: ") + invalid->reason);
        show(QString::fromUtf8("Invalid link: ") + invalid->reason);
        co_return;
    }
    // The other two alternatives have returned above, so this get cannot throw.
    const AuthCallbackParsed callback = std::get<AuthCallbackParsed>(parsed);
    QString failure;
    try {
        co_await m_client.verifyOtp(callback.tokenHash, callback.type);
    } catch (const BackendAuthError &e) {
        deepLinkHandlerLog.warning(QString::fromUtf8("verifyOTP failed: ") + e.message());
        failure = QString::fromUtf8("Could not verify link: ") + e.message();
    } catch (...) {  // becomes the failure shown for the link
        deepLinkHandlerLog.error(QString::fromUtf8("verifyOTP unexpected error"), currentExceptionText());
        failure = QString::fromUtf8("Could not verify link. Please try again.");
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        show(failure);
        co_return;
    }
    deepLinkHandlerLog.info(QString::fromUtf8("verifyOTP succeeded for type=") + callback.type);
    show(authCallbackSuccessMessage(callback.type));
    // Reached only after the backend accepted the token, so a failed or malformed recovery link
    // never turns the mode on.
    if (callback.type == QLatin1String("recovery")) m_recovery.setActive(true);
}

} // namespace corvanell
