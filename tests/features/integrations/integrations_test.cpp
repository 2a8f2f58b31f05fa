/*
 * Checks the integration catalogue and the connect and disconnect flows behind the integrations
 * screen, from a toggle through sign-in to the stored status, the audit log and the card. The
 * fixtures build a container with a scripted browser and point the provider addresses at a local
 * token server, so a test can play the consent page by sending the redirect itself. Environment
 * variables and stored values have to be in place before the container first reads them, and
 * dropping the container stands for a restart. The last fixture adds a backend session to follow a
 * sign-in across two users.
 */
#include "core/auth/oauth_token_service.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/di/container.h"
#include "core/navigation/message_bar.h"
#include "core/platform/app_modules.h"
#include "core/platform/url_opener.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/clock.h"
#include "features/integrations/services/integration_registry.h"
#include "features/integrations/viewmodels/integrations_notifier.h"
#include "features/integrations/viewmodels/integrations_screen_model.h"
#include "features/session/services/session_bootstrap.h"
#include "features/workspace/services/audit_log_service.h"
#include "support/async.h"
#include "support/backend_fixture.h"
#include "support/manual_clock.h"
#include "support/scripted_mcp_server.h"
#include "features/integrations/services/mcp_connection_manager.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/timer_clock.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace integrations_test {

using namespace corvanell;
using namespace corvanell::test;
using namespace std::chrono_literals;

namespace {

QStringList idsOf(const QList<Integration> &list) {
    QStringList ids;
    for (const auto &i : list) ids << i.id;
    return ids;
}

TEST(IntegrationRegistry, HoldsTwentySixAppsInScreenOrderAndEightSortedCategories) {
    const auto registry = IntegrationRegistry::defaults();
    ASSERT_EQ(registry.adapters().size(), 26);
    EXPECT_EQ(registry.adapters().first().id(), "gmail");
    EXPECT_EQ(registry.adapters().last().id(), "salesforce");
    // The order is by character code, so CRM comes before Communication: a capital R sorts before
    // a small o.
    EXPECT_EQ(registry.allCategories(), (QStringList{"CRM", "Communication", "Developer", "Finance", "Health",
                                                     "Productivity", "Smart Home", "Social"}));
    int productivity = 0, communication = 0;
    for (const auto &a : registry.adapters()) {
        productivity += a.category() == "Productivity";
        communication += a.category() == "Communication";
    }
    EXPECT_EQ(productivity, 7);
    EXPECT_EQ(communication, 7);
}

TEST(IntegrationRegistry, LooksUpByExactId) {
    const auto registry = IntegrationRegistry::defaults();
    // Case and trailing blanks count, and an empty id finds nothing; a miss is a null pointer.
    const struct {
        const char *id;
        const char *name;  // nullptr: no adapter
    } cases[] = {
        {"gmail", "Gmail"},     {"twitter", "X (Twitter)"}, {"whoop", "WHOOP"},
        {"drive", nullptr},     {"Gmail", nullptr},         {"", nullptr},
        {"gmail ", nullptr},
    };
    for (const auto &c : cases) {
        const auto *adapter = registry.byId(c.id);
        if (c.name) {
            ASSERT_NE(adapter, nullptr) << c.id;
            EXPECT_EQ(adapter->displayName(), c.name);
        } else {
            EXPECT_EQ(adapter, nullptr) << c.id;
        }
    }
}

TEST(IntegrationRegistry, DemonstrationConnectWaits600MsAndDisconnect200Ms) {
    // The manual clock records the sleeps asked of it, so the two delays are checked as numbers
    // without measuring real time.
    ManualClock clock;
    const auto registry = IntegrationRegistry::defaults();
    const auto &slack = *registry.byId("slack");
    EXPECT_TRUE(await(slack.connect(clock)));
    await(slack.disconnect(clock));
    EXPECT_EQ(clock.sleeps(), (QList<std::chrono::milliseconds>{600ms, 200ms}));
}

// Answers the consent page as a browser would, once the test asks it to.
class ScriptedBrowser : public UrlOpener {
public:
    bool open(const QUrl &url) override {
        // The address is recorded even when the launch is then reported as failed.
        opened << url;
        return launches;
    }
    QList<QUrl> opened;
    // What open() reports; false plays a browser that does not start.
    bool launches = true;
};

// Waits by running the event loop, because the listener being called lives in this same process
// and needs the loop to answer. Network errors are not reported: with nobody listening the body is
// simply empty.
QByteArray get(const QUrl &url) {
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    spinUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The redirect the provider sends back to the app's loopback listener.
QUrl redirectOf(const QUrl &consent, QList<QPair<QString, QString>> params, bool withState = true) {
    // The consent address names the app's own listener as redirect_uri, so the port to call comes
    // from there.
    QUrl url(QUrlQuery(consent).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // The numeric loopback address replaces whatever host redirect_uri used, so the request does
    // not depend on name resolution.
    url.setHost("127.0.0.1");
    // The app matches an answer to its request by this value. A caller that passes false leaves it
    // out or puts its own among the params.
    if (withState) params.append({"state", QUrlQuery(consent).queryItemValue("state", QUrl::FullyDecoded)});
    QUrlQuery q;
    // Values are percent-encoded before they are added: the code 4/abc goes out as 4%2Fabc.
    for (const auto &[k, v] : params) q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    url.setQuery(q);
    return url;
}

// The keyring is not part of the temporary home, so the fixtures remove these before and after
// each test. A key that a test stores but that is missing here would carry over into the next one.
const QStringList kKeyringKeys{"oauth.google.access_token",     "oauth.google.refresh_token",
                               "oauth.google.expiry",           "oauth.microsoft.access_token",
                               "oauth.microsoft.refresh_token", "oauth.microsoft.expiry",
                               "oauth.config.google_client_id", "oauth.config.google_client_secret",
                               "oauth.config.microsoft_client_id", "oauth.config.microsoft_tenant"};

// The notifier in a container over a temporary home and the real keyring,
// with a clock that moves only when told and a scripted browser and token
// server. Client ids are set per test before the container is built.
class IntegrationsTest : public TempHomeTest {
protected:
    // Cleans the keyring and starts the token server before any container exists, so the first
    // app() already sees the settings made here.
    void SetUp() override {
        for (const QString &k : kKeyringKeys) await(keyring.remove(k));
        // The server's port is known only once it listens, so the base addresses are set after
        // this.
        ASSERT_TRUE(tokenServer.listen());
        qputenv("GOOGLE_OAUTH_BASE_URL", tokenServer.baseUrl().toString().toUtf8());
        qputenv("MICROSOFT_LOGIN_BASE_URL", tokenServer.baseUrl().toString().toUtf8());
        // Demonstration mode is the starting point. A test that wants a sign-in calls configure
        // again before its container is built.
        configure("", "");
    }
    void TearDown() override {
        // The container goes first, so nothing in it is still using the keyring or the environment
        // while they are cleaned up.
        dropContainer();
        for (const QString &k : kKeyringKeys) await(keyring.remove(k));
        // Environment variables belong to the whole process and would carry over into other tests.
        for (const char *v : {"GOOGLE_CLIENT_ID", "MICROSOFT_CLIENT_ID", "GOOGLE_OAUTH_BASE_URL",
                              "MICROSOFT_LOGIN_BASE_URL", "MICROSOFT_TENANT", "GOOGLE_CLIENT_SECRET"})
            qunsetenv(v);
    }
    // An empty id leaves that provider's apps in demonstration mode. The secret and the tenant are
    // emptied too, so values set on the machine running the tests do not change the outcome.
    void configure(const QByteArray &google, const QByteArray &microsoft) {
        qputenv("GOOGLE_CLIENT_ID", google);
        qputenv("MICROSOFT_CLIENT_ID", microsoft);
        qputenv("GOOGLE_CLIENT_SECRET", "");
        qputenv("MICROSOFT_TENANT", "");
    }
    // A container over the same files as any before it (a restart).
    Container &app() {
        if (!container) {
            container = std::make_unique<Container>();
            // Overrides are registered before anything reads these providers. The factories run
            // later, when the clock or the browser is first asked for, and only then are the raw
            // pointers set.
            container->overrideWith(clockProvider, [this](Ref &) {
                auto c = std::make_unique<TimerClock>();
                clock = c.get();
                return c;
            });
            container->overrideWith(urlOpenerProvider, [this](Ref &) {
                auto b = std::make_unique<ScriptedBrowser>();
                browser = b.get();
                return b;
            });
            // Done before the container is handed out, since the notifier takes its stored
            // statuses from these preferences.
            await(container->read(localStorageProvider).initialize());
        }
        return *container;
    }
    // Ends the app but keeps its files and keyring entries. The pointers are cleared because the
    // clock and the browser die with the container.
    void dropContainer() {
        if (!container) return;
        container->dispose();
        container.reset();
        clock = nullptr;
        browser = nullptr;
    }
    IntegrationsNotifier &notifier() { return app().read(integrationsProvider); }
    // The id has to be one from the catalogue.
    IntegrationStatus statusOf(const QString &id) { return notifier().integration(id)->status; }
    // Reads the saved document, not the notifier's state, and gives an empty string when nothing
    // was saved.
    QString stored() {
        return app().read(localStorageProvider).getString(IntegrationsNotifier::kStorageKey).value_or(QString());
    }
    // The audit entries this test's toggles wrote, oldest first: "action target severity".
    QStringList auditTrail() {
        QStringList out;
        const auto entries = app().read(auditLogServiceProvider).entries();
        // The log lists its newest entry first, so it is walked backwards.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            if (it->action.startsWith("integration."))
                out << it->action + " " + it->target + " " + enumName(auditSeverityNames, it->severity);
        return out;
    }
    // Starts a toggle and waits until it has opened the consent page.
    QCoro::Task<QString> startSignIn(const QString &id) {
        app();
        // The task is returned still running: the caller answers the consent page and then awaits
        // it.
        auto task = notifier().toggleConnection(id);
        // Both conditions matter, as a redirect sent before the listener is up would reach nobody.
        // The pointer is tested first because it is null until the app builds its browser.
        EXPECT_TRUE(spinUntil([&] { return browser && !browser->opened.isEmpty() && oauthListening(); }));
        return task;
    }
    // A port of 0 means that no sign-in is waiting for a redirect.
    bool oauthListening() { return app().read(oauthTokenServiceProvider).listeningPort() != 0; }

    // A handle of the test's own on the keyring the app uses, to seed and inspect it from outside.
    SecureStorageService keyring;
    ScriptedHttpServer tokenServer;
    std::unique_ptr<Container> container;
    // Owned by the container, like the browser below; null until first asked for and again after
    // dropContainer.
    TimerClock *clock = nullptr;
    ScriptedBrowser *browser = nullptr;
};

TEST_F(IntegrationsTest, WithNothingStoredEveryAppIsAvailable) {
    EXPECT_EQ(notifier().integrations().size(), 26);
    for (const auto &i : notifier().integrations()) EXPECT_EQ(i.status, IntegrationStatus::available) << i.id.toStdString();
    EXPECT_EQ(notifier().connectedCount(), 0);
}

TEST_F(IntegrationsTest, StoredStatusesAreReadByNameAndAnythingElseIsAvailable) {
    // Names are matched exactly, so linked and Connected fall back to available, as do a number, a
    // null, a list and a document cut short. In a readable document a bad value affects only its
    // own app: in the first case Gmail stays connected beside it.
    const struct {
        const char *document;
        IntegrationStatus gmail, slack;
    } cases[] = {
        {R"({"gmail":"connected","slack":"linked"})", IntegrationStatus::connected, IntegrationStatus::available},
        {R"({"gmail":"Connected","slack":"error"})", IntegrationStatus::available, IntegrationStatus::error},
        {R"({"gmail":1,"slack":null})", IntegrationStatus::available, IntegrationStatus::available},
        {R"(["gmail","connected"])", IntegrationStatus::available, IntegrationStatus::available},
        {R"({"gmail":"connected")", IntegrationStatus::available, IntegrationStatus::available},
    };
    for (const auto &c : cases) {
        dropContainer();
        await(app().read(localStorageProvider).setString(IntegrationsNotifier::kStorageKey, c.document));
        // The document is read by a new container, as it would be at the app's next start.
        dropContainer();
        EXPECT_EQ(statusOf("gmail"), c.gmail) << c.document;
        EXPECT_EQ(statusOf("slack"), c.slack) << c.document;
    }
}

TEST_F(IntegrationsTest, ADemonstrationConnectWaitsItsDelayIsSavedAuditedAndOutlivesARestart) {
    // Time is taken from the app's own clock, so the waits below can be checked to the
    // millisecond.
    const QDateTime before = app().read(clockProvider).now();
    EXPECT_EQ(await(notifier().toggleConnection("slack")), QString());
    EXPECT_EQ(before.msecsTo(app().read(clockProvider).now()), 600);
    EXPECT_EQ(statusOf("slack"), IntegrationStatus::connected);
    EXPECT_EQ(notifier().connectedCount(), 1);
    // The pointer is still null if nothing asked for a browser, which equally shows that no page
    // was opened.
    EXPECT_TRUE(browser == nullptr || browser->opened.isEmpty());
    EXPECT_EQ(auditTrail(), QStringList{"integration.connect Slack info"});

    // Every app is saved, in catalogue order.
    ASSERT_TRUE(spinUntil([&] { return stored().contains(R"("slack":"connected")"); }));
    QStringList expected;
    for (const auto &a : allIntegrationAdapters())
        expected << "\"" + a.id() + "\":\"" + (a.id() == "slack" ? "connected" : "available") + "\"";
    // The toggle does not wait for its save, hence the polling above. The text is compared whole,
    // so order, spacing and the untouched apps all count.
    EXPECT_EQ(stored(), "{" + expected.join(',') + "}");

    dropContainer();
    EXPECT_EQ(statusOf("slack"), IntegrationStatus::connected);
    EXPECT_EQ(notifier().connectedCount(), 1);

    const QDateTime again = app().read(clockProvider).now();
    EXPECT_EQ(await(notifier().toggleConnection("slack")), QString());
    EXPECT_EQ(again.msecsTo(app().read(clockProvider).now()), 200);
    EXPECT_EQ(statusOf("slack"), IntegrationStatus::available);
    // The connect entry was written before the restart, so the audit log is kept as well as the
    // status. A connect is logged as info, a disconnect as warn.
    EXPECT_EQ(auditTrail(), (QStringList{"integration.connect Slack info", "integration.disconnect Slack warn"}));
    ASSERT_TRUE(spinUntil([&] { return stored().contains(R"("slack":"available")"); }));
    dropContainer();
    EXPECT_EQ(statusOf("slack"), IntegrationStatus::available);
}

TEST_F(IntegrationsTest, AStoredErrorConnectsOnToggle) {
    await(app().read(localStorageProvider).setString(IntegrationsNotifier::kStorageKey, R"({"notion":"error"})"));
    dropContainer();
    EXPECT_EQ(statusOf("notion"), IntegrationStatus::error);
    // A stored error does not count as connected, and the toggle below takes it as a request to
    // connect, not to disconnect.
    EXPECT_EQ(notifier().connectedCount(), 0);
    await(notifier().toggleConnection("notion"));
    EXPECT_EQ(statusOf("notion"), IntegrationStatus::connected);
}

TEST_F(IntegrationsTest, AnIdOutsideTheCatalogueChangesNothing) {
    // Unknown ids return an empty message, the same answer as success, so the count, the audit log
    // and the storage are what show that nothing happened.
    for (const char *id : {"drive", "calendar", ""}) {
        EXPECT_EQ(await(notifier().toggleConnection(id)), QString()) << id;
    }
    EXPECT_EQ(notifier().connectedCount(), 0);
    EXPECT_TRUE(auditTrail().isEmpty());
    EXPECT_EQ(stored(), QString());
}

TEST_F(IntegrationsTest, WithoutAClientIdAMicrosoftAppConnectsInDemonstration) {
    const QDateTime before = app().read(clockProvider).now();
    // SetUp left the client ids empty, so there is nothing to sign in with and the 600 ms
    // demonstration delay runs instead.
    await(notifier().toggleConnection("outlook"));
    EXPECT_TRUE(browser == nullptr || browser->opened.isEmpty());
    EXPECT_EQ(before.msecsTo(app().read(clockProvider).now()), 600);
    EXPECT_EQ(statusOf("outlook"), IntegrationStatus::connected);
}

TEST_F(IntegrationsTest, AValidTokenConnectsWithoutABrowserOrTheDemonstrationWait) {
    configure("", "00000000-0000-0000-0000-00000000000a");
    // Only the access token is stored, with no expiry beside it, and that is enough for it to be
    // taken as valid.
    await(keyring.write("oauth.microsoft.access_token", "EwB-token"));
    const QDateTime before = app().read(clockProvider).now();
    await(notifier().toggleConnection("outlook"));
    EXPECT_TRUE(browser == nullptr || browser->opened.isEmpty());
    // No time passed on the app's clock: this path has neither a sign-in nor the 600 ms delay.
    EXPECT_EQ(before.msecsTo(app().read(clockProvider).now()), 0);
    EXPECT_EQ(statusOf("outlook"), IntegrationStatus::connected);
    EXPECT_EQ(auditTrail(), QStringList{"integration.connect Outlook info"});
}

TEST_F(IntegrationsTest, ACompletedGoogleSignInConnectsAndStoresTheToken) {
    // The client id is what turns Gmail's connect from a demonstration into a sign-in.
    configure("123-abc.apps.example", "");
    tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"ya29.A","refresh_token":"1//R",
        "expires_in":3599,"token_type":"Bearer"})"));
    auto task = startSignIn("gmail");
    get(redirectOf(browser->opened.last(), {{"code", "4/abc"}}));
    // An empty string means there is nothing to tell the user; a failed sign-in returns a sentence
    // instead.
    EXPECT_EQ(await(std::move(task)), QString());
    EXPECT_EQ(statusOf("gmail"), IntegrationStatus::connected);
    EXPECT_EQ(await(keyring.read("oauth.google.access_token")), QString("ya29.A"));
    EXPECT_EQ(auditTrail(), QStringList{"integration.connect Gmail info"});
}

// A sign-in that does not end with tokens leaves the app as it was and says so.
TEST_F(IntegrationsTest, ASignInThatFailsIsCancelledOrTimesOutIsNeverShownAsConnected) {
    // How the attempt ends; the switch below plays the matching event.
    enum class Ending { tokenServerError, userCancelled, timedOut, browserDoesNotStart, foreignState };
    const struct {
        const char *name;
        Ending ending;
        const char *storedBefore;  // the status document before the attempt
        IntegrationStatus status;  // Google Calendar's, before and after
    } cases[] = {
        {"token server error", Ending::tokenServerError, "", IntegrationStatus::available},
        {"cancelled on the consent page", Ending::userCancelled, "", IntegrationStatus::available},
        {"no answer within two minutes", Ending::timedOut, "", IntegrationStatus::available},
        {"browser does not start", Ending::browserDoesNotStart, "", IntegrationStatus::available},
        {"redirect of another request", Ending::foreignState, "", IntegrationStatus::available},
        {"stored error stays", Ending::userCancelled, R"({"google_calendar":"error"})", IntegrationStatus::error},
    };
    configure("123-abc.apps.example", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dropContainer();
        // One container writes the document and the next reads it, so a stored error is in place
        // before the sign-in starts.
        await(app().read(localStorageProvider).setString(IntegrationsNotifier::kStorageKey, c.storedBefore));
        dropContainer();
        tokenServer.route("POST", "/token",
                          ScriptedResponse::json(400, R"({"error":"invalid_grant","error_description":"Bad code"})"));
        app();
        if (c.ending == Ending::browserDoesNotStart) {
            // app() alone leaves the browser unbuilt. Reading the notifier builds it, and only
            // then is there a flag to clear.
            notifier();
            browser->launches = false;
        }
        // A demonstration connect would add 600 ms to this time, so the attempt has to stay below
        // that. The timed-out case moves the clock by 120000 ms itself, which makes its bound
        // 120600.
        const QDateTime before = app().read(clockProvider).now();
        // startSignIn waits until the app is listening for a redirect, which an attempt whose
        // browser fails need not be, so that case starts the toggle directly.
        auto task = c.ending == Ending::browserDoesNotStart ? notifier().toggleConnection("google_calendar")
                                                            : startSignIn("google_calendar");
        switch (c.ending) {
        case Ending::tokenServerError:
            get(redirectOf(browser->opened.last(), {{"code", "4/abc"}}));
            break;
        case Ending::userCancelled:
            get(redirectOf(browser->opened.last(), {{"error", "access_denied"}}));
            break;
        case Ending::timedOut:
            // The limit is two minutes: at 119 s the listener is still open, and one more second
            // reaches 120 s and ends the attempt.
            clock->advance(119s);
            EXPECT_TRUE(oauthListening());
            clock->advance(1s);
            break;
        // The code looks right but the state is not the one the app sent. The attempt ends without
        // the clock moving, so it does not wait for the time limit.
        case Ending::foreignState:
            get(redirectOf(browser->opened.last(), {{"code", "4/abc"}, {"state", "forged"}}, false));
            break;
        case Ending::browserDoesNotStart:
            break;
        }
        EXPECT_EQ(await(std::move(task)),
                  "Google Calendar is not connected: the sign-in was cancelled, failed or timed out.");
        // A stored error stays an error here; a failed attempt does not reset it to available.
        EXPECT_EQ(statusOf("google_calendar"), c.status);
        EXPECT_EQ(notifier().connectedCount(), 0);
        // No demonstration connect stood in for it, and nothing was audited or saved.
        EXPECT_LT(before.msecsTo(app().read(clockProvider).now()), 600 + (c.ending == Ending::timedOut ? 120000 : 0));
        EXPECT_TRUE(auditTrail().isEmpty());
        EXPECT_EQ(stored(), QString(c.storedBefore));
        EXPECT_EQ(await(keyring.read("oauth.google.access_token")), std::nullopt);
        // The restart shows the same.
        dropContainer();
        EXPECT_EQ(statusOf("google_calendar"), c.status);
    }
}

TEST_F(IntegrationsTest, DisconnectingOneMicrosoftAppClearsTheSharedTokenButNotTheOthersStatus) {
    configure("", "00000000-0000-0000-0000-00000000000a");
    await(keyring.write("oauth.microsoft.access_token", "EwB-token"));
    // Both connects use the one stored token, so no consent page is needed for either.
    await(notifier().toggleConnection("outlook"));
    await(notifier().toggleConnection("teams"));
    EXPECT_EQ(notifier().connectedCount(), 2);
    await(notifier().toggleConnection("teams"));
    // The token is kept per provider and the status per app, so this disconnect takes away the
    // token Outlook used while Outlook's own status stays as it was.
    EXPECT_EQ(await(keyring.read("oauth.microsoft.access_token")), std::nullopt);
    EXPECT_EQ(statusOf("teams"), IntegrationStatus::available);
    EXPECT_EQ(statusOf("outlook"), IntegrationStatus::connected);
    EXPECT_EQ(auditTrail(), (QStringList{"integration.connect Outlook info", "integration.connect Microsoft Teams info",
                                         "integration.disconnect Microsoft Teams warn"}));
}

TEST_F(IntegrationsTest, OverlappingTogglesOfDifferentAppsBothLand) {
    configure("123-abc.apps.example", "");
    tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"ya29.A","expires_in":3599})"));
    // Gmail's toggle is suspended from here until the redirect. If it then saved the statuses as
    // they were when it began, Slack's connect would be lost; the checks at the end rule that out.
    auto gmail = startSignIn("gmail");
    // While Gmail waits for the browser, Slack connects.
    await(notifier().toggleConnection("slack"));
    EXPECT_EQ(statusOf("slack"), IntegrationStatus::connected);
    EXPECT_EQ(statusOf("gmail"), IntegrationStatus::available);
    get(redirectOf(browser->opened.last(), {{"code", "4/abc"}}));
    await(std::move(gmail));
    EXPECT_EQ(statusOf("gmail"), IntegrationStatus::connected);
    EXPECT_EQ(statusOf("slack"), IntegrationStatus::connected);
    // Saving runs behind the toggle, so the test waits for Gmail's save and then looks for Slack
    // in the same document.
    ASSERT_TRUE(spinUntil([&] { return stored().contains(R"("gmail":"connected")"); }));
    EXPECT_TRUE(stored().contains(R"("slack":"connected")"));
}

TEST_F(IntegrationsTest, TheCategoryFilterKeepsCatalogueOrder) {
    // The match is exact, so crm finds nothing, while an empty string and no value both mean no
    // filter. The two full lists are taken before a filter is set.
    const struct {
        std::optional<QString> category;
        QStringList ids;
    } cases[] = {
        {QString("Finance"), {"plaid", "stripe"}},
        {QString("Health"), {"apple_health", "whoop"}},
        {QString("CRM"), {"hubspot", "salesforce"}},
        {QString("crm"), {}},
        {QString(""), idsOf(notifier().integrations())},
        {std::nullopt, idsOf(notifier().integrations())},
    };
    for (const auto &c : cases) {
        notifier().selectCategory(c.category);
        EXPECT_EQ(idsOf(notifier().filtered()), c.ids) << c.category.value_or("(none)").toStdString();
    }
}

TEST_F(IntegrationsTest, TheScreenMarksOnlyTheToggledCardBusyAndReportsAFailedSignIn) {
    configure("123-abc.apps.example", "");
    IntegrationsScreenModel screen(app());
    EXPECT_EQ(screen.apps()->size(), 26);
    // This form gives nothing to await, so the test waits for the consent page instead; toggleTask
    // is the one that can be awaited.
    screen.toggle("gmail");
    ASSERT_TRUE(spinUntil([&] { return browser && !browser->opened.isEmpty() && oauthListening(); }));
    // A card that is not listed counts as not busy.
    const auto busyOf = [&](const QString &id) {
        for (const auto &r : screen.apps()->rows())
            if (r.app.id == id) return r.busy;
        return false;
    };
    EXPECT_TRUE(busyOf("gmail"));
    EXPECT_FALSE(busyOf("slack"));
    // Another card still works meanwhile.
    await(screen.toggleTask("slack"));
    EXPECT_EQ(screen.connectedCount(), 1);
    get(redirectOf(browser->opened.last(), {{"error", "access_denied"}}));
    // With no task to await, the busy mark going away is what tells that the attempt has ended.
    ASSERT_TRUE(spinUntil([&] { return !busyOf("gmail"); }));
    EXPECT_EQ(app().read(messageBarProvider).lastMessage(),
              "Gmail is not connected: the sign-in was cancelled, failed or timed out.");
    EXPECT_EQ(screen.connectedCount(), 1);

    screen.selectCategory("Health");
    EXPECT_EQ(screen.selectedCategory(), "Health");
    EXPECT_EQ(screen.apps()->size(), 2);
    // The screen takes an empty string as no filter and lists the whole catalogue again.
    screen.selectCategory("");
    EXPECT_EQ(screen.apps()->size(), 26);
}

TEST_F(IntegrationsTest, WithoutAKeyringADisconnectEndsAndNeverLeavesTheCardBusy) {
    QTemporaryDir empty;
    // App modules are looked up in an empty directory while this object lives, which leaves the
    // app without a keyring. The directory is declared first so that it outlives the override.
    const ScopedAppModuleDirs broken({empty.path()});
    const struct {
        const char *name;
        QByteArray googleClientId;
        IntegrationStatus after;
        const char *message;  // the message bar's last line after the disconnect
    } cases[] = {
        // Connected in demonstration: no sign-in to remove, the keyring is not asked.
        {"demonstration", "", IntegrationStatus::available, ""},
        {"signed in", "123-abc.apps.example", IntegrationStatus::connected,
         "Gmail is still connected: its sign-in could not be removed from the keyring."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dropContainer();
        // The client id decides which way the disconnect goes, so it is set while no container
        // exists.
        configure(c.googleClientId, "");
        // Signed in earlier: only the stored status says so (no sign-in runs here).
        if (!c.googleClientId.isEmpty())
            await(app().read(localStorageProvider).setString(IntegrationsNotifier::kStorageKey, R"({"gmail":"connected"})"));
        // The status was written without a restart in between. That works because nothing in this
        // container has read the notifier yet; building the screen is its first use.
        IntegrationsScreenModel screen(app());
        // The demonstration case connects here, while the other starts out connected. The toggle
        // after the count is the disconnect in both.
        if (c.googleClientId.isEmpty()) await(screen.toggleTask("gmail"));
        ASSERT_EQ(screen.connectedCount(), 1);
        await(screen.toggleTask("gmail"));
        for (const auto &r : screen.apps()->rows()) EXPECT_FALSE(r.busy) << r.app.id.toStdString();
        // A sign-in that cannot be removed keeps Gmail connected, so the card does not claim a
        // disconnect that did not happen. In demonstration there is nothing to remove and the
        // disconnect goes through.
        EXPECT_EQ(statusOf("gmail"), c.after);
        EXPECT_EQ(app().read(messageBarProvider).lastMessage(), c.message);
    }
}

TEST_F(IntegrationsTest, TheMcpCardCountsConnectedServersOfTheList) {
    ScriptedMcpServer server;
    ASSERT_TRUE(server.listen());
    IntegrationsScreenModel screen(app());
    QSignalSpy changes(&screen, &IntegrationsScreenModel::mcpCountChanged);
    // No server: no count at all, not "0 / 0".
    EXPECT_EQ(screen.mcpCountText(), "");
    auto &manager = app().read(mcpConnectionManagerProvider);
    // All three entries point at the same scripted server; the manager tells them apart by id.
    for (const char *id : {"a", "b", "c"}) {
        McpServerConfig c;
        c.id = id;
        c.displayName = id;
        c.serverUrl = server.sseUrl();
        manager.addServer(c);
    }
    EXPECT_EQ(screen.mcpCountText(), "0 / 3 connected");
    ASSERT_TRUE(await(manager.connectServer("b")));
    EXPECT_EQ(screen.mcpCountText(), "1 / 3 connected");
    // This server was not connected, so only the total falls, from 3 to 2.
    await(manager.removeServer("a"));
    EXPECT_EQ(screen.mcpCountText(), "1 / 2 connected");
    await(manager.disconnectServer("b"));
    EXPECT_EQ(screen.mcpCountText(), "0 / 2 connected");
    // Four is one change for the three adds taken together and one each for the connect, the
    // removal and the disconnect; more signals are allowed.
    EXPECT_GE(changes.count(), 4);
}

// A user signs in, starts a Google sign-in, and signs out while the consent
// page is still open; the next user signs in on the same device.
class IntegrationsAcrossUsersTest : public LocalBackendSuite {
protected:
    void SetUp() override {
        // The base fixture goes first because the client below is built from its backend's address
        // and key.
        LocalBackendSuite::SetUp();
        for (const QString &k : kKeyringKeys) await(keyring.remove(k));
        // A session left from an earlier run could otherwise be picked up when the client
        // initialises.
        await(SecureSessionStorage().clear());
        ASSERT_TRUE(tokenServer.listen());
        tokenServer.route("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"ya29.A","refresh_token":"1//R",
            "expires_in":3599})"));
        qputenv("GOOGLE_OAUTH_BASE_URL", tokenServer.baseUrl().toString().toUtf8());
        qputenv("GOOGLE_CLIENT_ID", "123-abc.apps.example");
        client = std::make_unique<SupabaseClient>(backend().url(), backend().anonKey(),
                                                  std::make_unique<SecureSessionStorage>(), sessionClock);
        await(client->initialize());
        // The auth service is replaced before anything in the container reads it, so the bootstrap
        // and the test share this fixture's client.
        container.overrideWith(supabaseAuthProvider,
                               [this](Ref &) { return std::make_unique<SupabaseAuthService>(*client, browser); });
        container.overrideWith(urlOpenerProvider, [this](Ref &) {
            auto b = std::make_unique<ScriptedBrowser>();
            consentBrowser = b.get();
            return b;
        });
        await(container.read(localStorageProvider).initialize());
        bootstrap = container.hold(sessionBootstrapProvider);
        // The bootstrap makes a first run of its own. Waiting for it gives andItsRun a settled
        // count to start from.
        waitRuns(1);
    }
    void TearDown() override {
        // The shared pointer is let go before the container it came from is disposed.
        bootstrap.reset();
        container.dispose();
        await(SecureSessionStorage().clear());
        for (const QString &k : kKeyringKeys) await(keyring.remove(k));
        for (const char *v : {"GOOGLE_CLIENT_ID", "GOOGLE_OAUTH_BASE_URL"}) qunsetenv(v);
    }
    void waitRuns(int n) {
        // Both conditions are needed: the count shows that the run finished, the busy flag that no
        // further one is under way. The limit is 20 seconds.
        ASSERT_TRUE(spinUntil([&] { return bootstrap->finishedRuns() >= n && !bootstrap->isBusy(); }, 20000));
    }
    // Does `step` and waits for the bootstrap run it queues.
    template <class F>
    void andItsRun(F step) {
        // Read before the step, because the run may finish while the step is still waiting. Read
        // afterwards, the count could already include that run, and the wait would be for one too
        // many.
        const int before = bootstrap->finishedRuns();
        step();
        waitRuns(before + 1);
    }
    SupabaseAuthService &auth() { return container.read(supabaseAuthProvider); }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the container, and the client outlives the auth service that holds a reference to it.
    TempHome home;
    SecureStorageService keyring;
    ScriptedHttpServer tokenServer;
    ManualClock sessionClock{QDateTime::currentDateTime()};
    ScriptedBrowser browser;  // the session's own links
    // The browser that gets Google's consent page, owned by the container; null until the app
    // first asks for it.
    ScriptedBrowser *consentBrowser = nullptr;
    std::unique_ptr<SupabaseClient> client;
    Container container;
    std::shared_ptr<SessionBootstrap> bootstrap;
};

TEST_F(IntegrationsAcrossUsersTest, ASignInFinishedAfterSignOutGivesTheNextUserNothing) {
    andItsRun([&] { signUpAndIn(auth(), uniqueEmail()); });
    IntegrationsScreenModel screen(container);
    screen.toggle("gmail");
    ASSERT_TRUE(spinUntil([&] {
        return consentBrowser && !consentBrowser->opened.isEmpty() &&
               container.read(oauthTokenServiceProvider).listeningPort() != 0;
    }));
    // Copied now, because the redirect is sent only after the sign-out.
    const QUrl consent = consentBrowser->opened.last();
    const auto gmailBusy = [&] {
        for (const auto &r : screen.apps()->rows())
            if (r.app.id == "gmail") return r.busy;
        return false;
    };
    EXPECT_TRUE(gmailBusy());

    andItsRun([&] { await(auth().signOut()); });
    // The consent page answers after the wipe (or finds nobody listening).
    get(redirectOf(consent, {{"code", "4/abc"}}));
    // Whichever way the late answer goes, the abandoned toggle has to finish, or the card would
    // stay busy for the next user.
    ASSERT_TRUE(spinUntil([&] { return !gmailBusy(); }));

    andItsRun([&] { signUpAndIn(auth(), uniqueEmail()); });
    // The token server would have exchanged the code for ya29.A and a refresh token, so a late
    // redirect that was still accepted would show up in these two keys.
    EXPECT_EQ(await(keyring.read("oauth.google.access_token")), std::nullopt);
    EXPECT_EQ(await(keyring.read("oauth.google.refresh_token")), std::nullopt);
    // Both the notifier and the saved document are checked, since either could carry the first
    // user's connection on its own.
    EXPECT_EQ(container.read(integrationsProvider).integration("gmail")->status, IntegrationStatus::available);
    EXPECT_FALSE(container.read(localStorageProvider)
                     .getString(IntegrationsNotifier::kStorageKey)
                     .value_or(QString())
                     .contains(R"("gmail":"connected")"));
}

} // namespace

} // namespace integrations_test
