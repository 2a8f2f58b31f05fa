/*
 * Runs the app twice over one temporary home to check what a restart brings back. The first start
 * signs a new user up at a local backend, completes the wizard and stores two agents; its block
 * then ends, which destroys it, so the second start has to work from what was stored. After that
 * the test reads the router and searches the visible items by accessible name. The backend object
 * is declared ahead of both starts, since the environment variables it sets must stay valid for
 * both.
 */
#include "app/startup.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/secure_session_storage.h"
#include "core/navigation/router_provider.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/onboarding/viewmodels/onboarding_notifier.h"
#include "features/session/services/session_bootstrap.h"
#include "support/async.h"
#include "support/local_backend.h"
#include "support/temp_home.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

namespace home_restart_test {

using namespace corvanell;

namespace {

// The visible item under `item` whose accessible name matches `pattern`.
QQuickItem *itemMatching(QQuickItem *item, const QRegularExpression &pattern) {
    // An invisible item ends the search of its whole branch, so a control on a hidden page does
    // not count as found.
    if (!item || !item->isVisible()) return nullptr;
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item)) {
        // A match anywhere in the name is enough, so a pattern that must cover the whole name has
        // to be anchored.
        if (pattern.match(iface->text(QAccessible::Name)).hasMatch()) return item;
    }
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = itemMatching(child, pattern)) return found;
    return nullptr;
}

// Escaping makes the dot in "a quiet morning." literal, and anchoring stops "Nova" from matching a
// longer name that contains it.
QRegularExpression exactly(const QString &text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(text)));
}

// The hosted backend is the local one for the test, and the keyring holds
// no session before or after it.
class LocalHostedBackend {
public:
    // The backend starts first because its URL and key are read from it; a failed start leaves the
    // environment untouched.
    bool start() {
        if (!m_backend.start({QStringLiteral("--password-iterations"), QStringLiteral("1000")})) return false;
        qputenv("SUPABASE_URL", m_backend.url().toUtf8());
        qputenv("SUPABASE_ANON_KEY", m_backend.anonKey().toUtf8());
        return true;
    }
    QString errorText() const { return m_backend.errorText(); }
    LocalHostedBackend() { test::await(SecureSessionStorage().clear()); }
    // This body runs before m_backend is destroyed, so the variables are gone while the backend
    // still exists.
    ~LocalHostedBackend() {
        qunsetenv("SUPABASE_URL");
        qunsetenv("SUPABASE_ANON_KEY");
        test::await(SecureSessionStorage().clear());
    }

private:
    test::LocalBackend m_backend;
};

} // namespace

class HomeRestartTest : public test::TempHomeTest {};

// A user signs up, finishes the first-run wizard and makes two agents; the
// app is closed and started again over the same files: the restored session
// lands on "/home" with the greeting by first name and the widgets.
TEST_F(HomeRestartTest, AUserWhoFinishedTheWizardLandsOnHomeAfterARestart) {
    LocalHostedBackend backend;
    ASSERT_TRUE(backend.start()) << backend.errorText().toStdString();
    {
        Startup first;
        ASSERT_EQ(test::await(first.bootstrap()), 0);
        Container &c = *first.container();
        auto &auth = c.read(supabaseAuthProvider);
        // Twelve characters of a random UUID give each run its own address, so sign-up does not
        // meet an existing account.
        const QString email = QStringLiteral("h%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        ASSERT_TRUE(test::await(auth.signUp(email, QStringLiteral("secret1"))).ok);
        ASSERT_TRUE(test::await(auth.signIn(email, QStringLiteral("secret1"))).ok);
        auto &bootstrap = c.read(sessionBootstrapProvider);
        ASSERT_TRUE(test::spinUntil([&] { return !bootstrap.isBusy(); }, 20000));
        AppRouter &router = c.read(routerProvider);
        ASSERT_TRUE(test::spinUntil([&] { return router.location() == "/onboarding"; }));

        // The wizard's end: the name as typed, then completion.
        auto &wizard = c.read(onboardingProvider);
        // The padding matters: the restart expects "Ada", so the outer spaces must be dropped and
        // the first word taken.
        wizard.setUserName(QStringLiteral("  Ada Lovelace "));
        test::await(wizard.completeOnboarding());
        auto &agents = c.read(agentListProvider);
        for (const QString &name : {QStringLiteral("Nova"), QStringLiteral("Atlas")}) {
            Agent agent = test::await(agents.createAgent(name));
            // The changes are made on this local agent and reach the store through updateAgent().
            agent.status = AgentStatus::active;
            agent.onboardingComplete = true;
            test::await(agents.updateAgent(agent));
        }
    }

    Startup second;
    ASSERT_EQ(test::await(second.bootstrap()), 0);
    QQuickWindow *window = second.rootWindow();
    ASSERT_NE(window, nullptr);
    AppRouter &router = second.container()->read(routerProvider);
    ASSERT_TRUE(test::spinUntil([&] { return router.location() == "/home"; }, 10000)) << router.location().toStdString();

    const QRegularExpression greeting(QStringLiteral("^(Still up|Good morning|Good afternoon|Good evening|Late night), Ada\\.$"));
    QQuickItem *root = window->contentItem();
    ASSERT_TRUE(test::spinUntil([&] { return itemMatching(root, greeting) != nullptr; }, 10000));
    for (const QString &name : {QStringLiteral("a quiet morning."), QStringLiteral("Today's brief"),
                               QStringLiteral("All clear — nothing waiting on you."), QStringLiteral("Quick Talk"),
                               QStringLiteral("Nova"), QStringLiteral("Atlas"), QStringLiteral("Customise dashboard")})
        EXPECT_TRUE(test::spinUntil([&] { return itemMatching(root, exactly(name)) != nullptr; }, 10000))
            << "no control named " << name.toStdString();
    // Checked after the waits above, because on a page still being filled the text could be absent
    // for the wrong reason.
    EXPECT_EQ(itemMatching(root, exactly(QStringLiteral("Your AI team awaits"))), nullptr);

    const QString shots = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(shots);
    window->grabWindow().save(shots + "/home_after_restart.png");
}

} // namespace home_restart_test
