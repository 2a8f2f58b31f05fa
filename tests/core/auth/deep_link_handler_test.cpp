/*
 * Follows account links from a custom-scheme URL to their visible results: the message shown, the
 * log lines, the session and the recovery flag. The parser is checked alone with a table, while
 * the handler runs against a local backend that issues real sign-up and recovery links. Links
 * reach the handler either directly through handle() or through a DeepLinkSource, which keeps
 * early links until initialize() is called. One test adds the router, to show how the session and
 * the recovery flag together decide the screen. The last test covers the mock service and needs no
 * backend.
 */
#include "core/navigation/router_provider.h"
#include "core/auth/auth_callback.h"
#include "core/auth/auth_state_stream.h"
#include "core/auth/deep_link_handler.h"
#include "core/auth/mock_auth_service.h"
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/navigation/app_routes.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/supabase_router_session.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/url_opener.h"

#include "support/async.h"
#include "support/backend_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace deep_link_handler_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// Gives each test a client without a stored session, an auth service on top of it, and a list of
// the messages shown. Members are destroyed in reverse order, so m_handler, declared last, goes
// before the source, client, message bar and recovery state it was built from.
class DeepLinkTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        LocalBackendSuite::SetUp();
        // The stored session is cleared before the client initializes, so a sign-in left by an
        // earlier test cannot carry over into this one.
        await(SecureSessionStorage().clear());
        client = std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(),
                                                  std::make_unique<SecureSessionStorage>(), clock);
        await(client->initialize());
        auth = std::make_unique<SupabaseAuthService>(*client, opener);
        // Connected to the shared message bar, not to a handler, so handlers that a test builds
        // itself also report into shown.
        QObject::connect(&messages, &MessageBar::messageRequested, [this](const QString &t) { shown << t; });
    }
    // Handles one link and gives the messages it showed.
    QStringList handle(const QUrl &link) {
        shown.clear();
        await(handler().handle(link));
        return shown;
    }
    // Built on first use, so tests that create their own handler on another source don't get a
    // second one.
    DeepLinkHandler &handler() {
        if (!m_handler) m_handler = std::make_unique<DeepLinkHandler>(source, *client, messages, recovery);
        return *m_handler;
    }
    // Registers a fresh address and returns the sign-up link the backend issued for it. The
    // account stays signed out until that link is handled. Pass email when the test needs the
    // address later.
    QUrl newAccountLink(QString *email = nullptr) {
        const QString address = uniqueEmail();
        if (email) *email = address;
        EXPECT_TRUE(await(auth->signUp(address, QStringLiteral("secret1"))).ok);
        return backend().waitForLink(QStringLiteral("signup"));
    }

    ManualClock clock{QDateTime::currentDateTime()};
    NoBrowser opener;
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<SupabaseAuthService> auth;
    DeepLinkSource source;
    MessageBar messages;
    PasswordRecoveryState recovery;
    QStringList shown;
    std::unique_ptr<DeepLinkHandler> m_handler;
};

} // namespace

TEST(AuthCallback, ParsesOurLinksAndNamesWhatIsWrong) {
    struct Case {
        const char *link;
        // Selects which variant alternative is expected; detail is then compared with the type for
        // parsed links and with the reason for the other two.
        const char *kind;  // parsed, invalid, ignored
        const char *detail;
    };
    // Scheme and host decide first whether a link is ours: the last two rows carry a complete
    // query and are still ignored. For our own links an empty token_hash counts as missing, and
    // the type is case-sensitive, so Recovery is rejected while recovery would be known.
    const Case cases[] = {
        {"corvanell://auth-callback?token_hash=abc&type=signup", "parsed", "signup"},
        {"corvanell://auth-callback?token_hash=a%2Bb&type=email_change", "parsed", "email_change"},
        {"corvanell://auth-callback?type=recovery", "invalid", "Missing token_hash query parameter."},
        {"corvanell://auth-callback?token_hash=&type=recovery", "invalid", "Missing token_hash query parameter."},
        {"corvanell://auth-callback?token_hash=abc", "invalid", "Missing type query parameter."},
        {"corvanell://auth-callback?token_hash=abc&type=Recovery", "invalid", "Unknown auth callback type: Recovery"},
        {"https://example.com/auth-callback?token_hash=abc&type=signup", "ignored", "Wrong scheme: https"},
        {"corvanell://settings?token_hash=abc&type=signup", "ignored", "Wrong host: settings"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const auto result = parseAuthCallbackUri(QUrl(QString::fromLatin1(c.link)));
        if (QByteArray(c.kind) == "parsed") {
            // The fatal check guards the std::get below, which would throw on the wrong
            // alternative.
            ASSERT_TRUE(std::holds_alternative<AuthCallbackParsed>(result));
            EXPECT_EQ(std::get<AuthCallbackParsed>(result).type, QString::fromLatin1(c.detail));
        } else if (QByteArray(c.kind) == "invalid") {
            ASSERT_TRUE(std::holds_alternative<AuthCallbackInvalid>(result));
            EXPECT_EQ(std::get<AuthCallbackInvalid>(result).reason, QString::fromLatin1(c.detail));
        } else {
            ASSERT_TRUE(std::holds_alternative<AuthCallbackIgnored>(result));
            EXPECT_EQ(std::get<AuthCallbackIgnored>(result).reason, QString::fromLatin1(c.detail));
        }
    }
    // The table compares only the type, so the token is checked here: a%2Bb must come out as a+b,
    // neither left encoded nor with the plus turned into a space.
    EXPECT_EQ(std::get<AuthCallbackParsed>(parseAuthCallbackUri(
                  QUrl(QStringLiteral("corvanell://auth-callback?token_hash=a%2Bb&type=email"))))
                  .tokenHash,
              QStringLiteral("a+b"));
}

TEST_F(DeepLinkTest, MalformedAndForeignLinks) {
    LogCapture logs;
    EXPECT_EQ(handle(QUrl("corvanell://auth-callback?type=signup")),
              QStringList{"Invalid link: Missing token_hash query parameter."});
    EXPECT_EQ(handle(QUrl("corvanell://auth-callback?token_hash=abc")),
              QStringList{"Invalid link: Missing type query parameter."});
    EXPECT_EQ(handle(QUrl("corvanell://auth-callback?token_hash=abc&type=Recovery")),
              QStringList{"Invalid link: Unknown auth callback type: Recovery"});
    // A foreign link is dropped without a message to the user; only the debug log line checked
    // below tells of it.
    EXPECT_TRUE(handle(QUrl("https://example.com/?token_hash=abc&type=signup")).isEmpty());
    EXPECT_TRUE(logs.contains("[INFO] [DeepLink] Received deep link: corvanell://auth-callback"));
    EXPECT_TRUE(logs.contains("[WARN] [DeepLink] Invalid auth callback: Missing type query parameter."));
    EXPECT_TRUE(logs.contains("[DEBUG] [DeepLink] Ignoring deep link: Wrong scheme: https"));
    // The token value from the links above must not reach the log, which is why the received-link
    // line expected above stops before the query.
    EXPECT_FALSE(logs.containsPart("abc"));
    EXPECT_FALSE(recovery.active());
}

TEST_F(DeepLinkTest, SignUpLinkSignsTheUserIn) {
    QString email;
    const QUrl link = newAccountLink(&email);
    ASSERT_TRUE(link.isValid());
    // Signing up alone gives no session, so the sign-in seen below can only come from the link.
    EXPECT_FALSE(auth->isAuthenticated());
    LogCapture logs;
    EXPECT_EQ(handle(link), QStringList{"Email confirmed. Welcome!"});
    EXPECT_TRUE(auth->isAuthenticated());
    EXPECT_EQ(auth->currentUser()->email, email);
    EXPECT_EQ(auth->latestState().event, AuthChangeEvent::signedIn);
    EXPECT_TRUE(logs.contains("[INFO] [DeepLink] verifyOTP succeeded for type=signup"));
    // The hash is what proves ownership of the address, so it has to stay out of the log on
    // success too.
    const QString hash = QUrlQuery(link).queryItemValue("token_hash");
    EXPECT_FALSE(logs.containsPart(hash));
    EXPECT_FALSE(recovery.active());
}

TEST_F(DeepLinkTest, RecoveryLinkTurnsRecoveryOnAndAUsedOneIsRejected) {
    QString email;
    // Called just to create the account; its sign-up link is left unopened, and the recovery link
    // works without it.
    newAccountLink(&email);
    ASSERT_TRUE(await(auth->sendPasswordResetEmail(email)).ok);
    const QUrl link = backend().waitForLink(QStringLiteral("recovery"));
    ASSERT_TRUE(link.isValid());

    EXPECT_EQ(handle(link), QStringList{QString::fromUtf8("Reset link verified \u2014 set a new password.")});
    EXPECT_TRUE(recovery.active());
    EXPECT_EQ(auth->latestState().event, AuthChangeEvent::passwordRecovery);
    // Works without the old password because the verified link has already signed the user in.
    EXPECT_TRUE(await(auth->updatePassword(QStringLiteral("new-secret"))).ok);

    // The same link again: used up. The backend's reason is shown and the
    // mode is left as it was.
    recovery.setActive(false);
    LogCapture logs;
    const QStringList again = handle(link);
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.first().startsWith(QStringLiteral("Could not verify link: "))) << again.first().toStdString();
    // Checks that some reason follows the prefix without tying the test to the backend's wording.
    EXPECT_GT(again.first().size(), QStringLiteral("Could not verify link: ").size());
    EXPECT_TRUE(logs.containsPart("[WARN] [DeepLink] verifyOTP failed: "));
    EXPECT_FALSE(recovery.active());

    // Signed in with the new password.
    await(auth->signOut());
    EXPECT_TRUE(await(auth->signIn(email, QStringLiteral("new-secret"))).ok);
}

TEST_F(DeepLinkTest, InitialLinkFirstThenLaterLinks) {
    const QUrl first = newAccountLink();
    DeepLinkSource started(first);
    DeepLinkHandler h(started, *client, messages, recovery);
    // The initial link is handled completely before this returns, so its message can be checked
    // without waiting.
    await(h.initialize());
    EXPECT_EQ(shown, QStringList{"Email confirmed. Welcome!"});
    EXPECT_TRUE(h.isSubscribed());

    shown.clear();
    started.deliver(QUrl("corvanell://auth-callback?token_hash=abc"));
    // deliver() does not wait for the handling to finish, hence the polling.
    ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"Invalid link: Missing type query parameter."});

    h.dispose();
    shown.clear();
    started.deliver(QUrl("corvanell://auth-callback?token_hash=abc"));
    // Gives a late message the chance to appear; without it the list would be empty simply because
    // nothing had run yet.
    drainEvents();
    EXPECT_TRUE(shown.isEmpty());
}

// Links delivered before the handler follows the source (start-up hands
// them over before the root view exists) are handled after the initial one.
TEST_F(DeepLinkTest, LinksThatCameBeforeTheHandlerAreHandledOnceItIsReady) {
    const QUrl first = newAccountLink();
    DeepLinkSource started(first);
    started.deliver(QUrl("corvanell://auth-callback?token_hash=abc"));
    started.deliver(QUrl("corvanell://auth-callback?type=signup"));
    DeepLinkHandler h(started, *client, messages, recovery);
    await(h.initialize());
    // The initial link needs a round trip to the backend while the two malformed ones fail at
    // parsing, so the order checked below shows that links are handled one after another, not as
    // each finishes.
    ASSERT_TRUE(spinUntil([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown, (QStringList{"Email confirmed. Welcome!", "Invalid link: Missing type query parameter.",
                                  "Invalid link: Missing token_hash query parameter."}));
    // The handler has taken the early links out of the source, so they can't be handed over a
    // second time.
    EXPECT_TRUE(started.takePendingLinks().isEmpty());
}

// The recovery link as the user meets it: signed out on the welcome screen,
// the printed link opened; the router goes straight to the reset screen and
// keeps the user there until the new password is saved.
TEST_F(DeepLinkTest, RecoveryLinkOpensTheResetScreenFirst) {
    QString email;
    const QUrl confirm = newAccountLink(&email);
    ASSERT_EQ(handle(confirm), QStringList{"Email confirmed. Welcome!"});
    await(auth->signOut());
    ASSERT_TRUE(await(auth->sendPasswordResetEmail(email)).ok);
    const QUrl link = backend().waitForLink(QStringLiteral("recovery"));
    ASSERT_TRUE(link.isValid());

    // Declared before the router, whose session refers to it, so that it outlives the router.
    AuthStateStream states(*auth);
    std::unique_ptr<AppRouter> router =
        buildAppRouter(appRouteTable(), std::make_unique<SupabaseRouterSession>(*auth, states),
                       [] { return std::optional<bool>(); }, recovery);
    ASSERT_EQ(router->location(), "/welcome");
    QStringList visited;
    QObject::connect(router.get(), &AppRouter::locationChanged, [&] { visited << router->location(); });
    // The real order: the sign-in is announced first, the flag follows.
    QStringList order;
    QObject::connect(&states, &AuthStateStream::stateChanged, [&] { order << "signed in"; });
    QObject::connect(&recovery, &PasswordRecoveryState::activeChanged, [&] { order << "flag"; });

    shown.clear();
    source.deliver(link);  // nothing listens yet: the link waits for the handler
    // The handler already exists from handle(confirm) above, but this is its first initialize(),
    // which is what picks up the waiting link.
    await(handler().initialize());
    ASSERT_TRUE(spinUntil([&] { return recovery.active(); }));
    EXPECT_EQ(order, (QStringList{"signed in", "flag"}));
    // Exactly one move is allowed. The sign-in is announced before the flag is set, so a router
    // acting on the sign-in alone could pass through another screen first.
    EXPECT_EQ(visited, QStringList{"/reset-password"});
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Reset link verified \u2014 set a new password.")});
    // While the flag is on, going elsewhere leads back to the reset screen.
    router->go("/home");
    EXPECT_EQ(router->location(), "/reset-password");

    // What the reset screen does on save.
    ASSERT_TRUE(await(auth->updatePassword(QStringLiteral("new-secret"))).ok);
    // Saving the password does not release the user; the flag must be cleared before the move to
    // /home is let through.
    EXPECT_EQ(router->location(), "/reset-password");
    recovery.setActive(false);
    router->go("/home");
    EXPECT_EQ(router->location(), "/home");
    await(auth->signOut());
    // No go() is needed here: the router follows the sign-out by itself.
    EXPECT_EQ(router->location(), "/welcome");
}

TEST_F(DeepLinkTest, OAuthReturnLinkExchangesTheCode) {
    // Without a sign-in waiting, a code link is just malformed.
    EXPECT_EQ(handle(QUrl("corvanell://auth-callback?code=xyz")),
              QStringList{"Invalid link: Missing token_hash query parameter."});
    // Called for its effect on the client, not for the address it returns: it leaves a sign-in
    // waiting, and from then on a link with a code is tried as an exchange.
    client->oauthSignInUrl(QStringLiteral("google"), QStringLiteral("corvanell://auth-callback"));
    const QStringList shownNow = handle(QUrl("corvanell://auth-callback?code=not-a-real-code"));
    ASSERT_EQ(shownNow.size(), 1);
    // The prefix differs from the first attempt's "Invalid link", which shows that the code was
    // tried and refused instead of being rejected by the parser.
    EXPECT_TRUE(shownNow.first().startsWith("Could not verify link: "));
    EXPECT_FALSE(auth->isAuthenticated());
}

// The mock builds the profile from the clock on each call: the last login is the current time and
// the creation date lies 30 days before it, while the identity stays fixed.
TEST(MockAuthService, FixedLocalOwnerWithFreshDates) {
    ManualClock clock;
    MockAuthService service(clock);
    const UserProfile first = service.currentUser();
    EXPECT_EQ(first.id, QStringLiteral("user-demo-owner"));
    EXPECT_EQ(first.name, QStringLiteral("Demo Owner"));
    EXPECT_EQ(first.workspaceId, QStringLiteral("ws-demo"));
    EXPECT_EQ(first.lastLoginAt, clock.now());
    EXPECT_EQ(first.createdAt, clock.now().addDays(-30));
    EXPECT_FALSE(first.emailVerified);
    // After five minutes the second profile must carry the later login time but the same id.
    clock.advance(std::chrono::minutes(5));
    const UserProfile second = service.currentUser();
    EXPECT_EQ(second.lastLoginAt, clock.now());
    EXPECT_EQ(second.id, first.id);
    const UserProfile renamed = second.copyWith(QStringLiteral("Ann"));
    EXPECT_EQ(renamed.name, QStringLiteral("Ann"));
    EXPECT_EQ(renamed.email, second.email);
}

} // namespace deep_link_handler_test
