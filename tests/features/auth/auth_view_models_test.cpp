/*
 * Drives the login and reset-password view models as a screen would: set the fields, await the
 * task, then read the error, info and busy state. Input is checked first, and a refusal ends the
 * task there. Input that passes goes on to the auth service, whose failure becomes the error line.
 * Each test with a view model builds its own container, so recovery state and router location are
 * not shared between tests.
 */
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/di/container.h"
#include "core/navigation/app_router.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "features/auth/viewmodels/humanise_auth_error.h"
#include "features/auth/viewmodels/login_view_model.h"
#include "features/auth/viewmodels/reset_password_view_model.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace auth_view_models_test {

using namespace corvanell;
using corvanell::test::ScriptedResponse;

TEST(HumaniseAuthError, Table) {
    // No error in gives no message out, which differs from the empty string in the last row: that
    // one comes back as an empty message.
    EXPECT_FALSE(humaniseAuthError(std::nullopt));
    const struct {
        const char *in, *out;
    } cases[] = {
        {"User already registered", "An account with this email already exists. Try signing in instead."},
        {"A user with this email address has already been registered",
         "An account with this email already exists. Try signing in instead."},
        {"code: USER_EXISTS", "An account with this email already exists. Try signing in instead."},
        {"Invalid login credentials", "Wrong email or password. Try again or use \"Forgot password?\" below."},
        {"invalid_credentials", "Wrong email or password. Try again or use \"Forgot password?\" below."},
        {"Email not confirmed", "Check your inbox for the confirmation link before signing in."},
        {"Password should be at least 6 characters.",
         "Password is too short \u2014 Supabase requires at least 6 characters."},
        {"Something Odd Happened", "Something Odd Happened"},
        {"", ""},
    };
    // The keys match inside longer text and in either case, as the USER_EXISTS row shows. Text
    // that matches nothing is passed on unchanged, so an unknown backend error still reaches the
    // user.
    for (const auto &c : cases)
        EXPECT_EQ(humaniseAuthError(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(LoginViewModel, MissingInputNeverReachesTheBackend) {
    Container c;
    LoginViewModel vm(c);
    const struct {
        const char *email, *password;
    } cases[] = {{"", "secret"}, {"   ", "secret"}, {"a@b.co", ""}, {"", ""}};
    // An email of spaces counts as missing, so it is trimmed before the check. Had a request been
    // tried, its failure would have replaced the expected line.
    for (const auto &k : cases) {
        vm.setEmail(QString::fromUtf8(k.email));
        vm.setPassword(QString::fromUtf8(k.password));
        test::await(vm.submitTask());
        EXPECT_EQ(vm.error(), QStringLiteral("Email and password are required.")) << k.email;
        EXPECT_FALSE(vm.busy());
    }
    vm.setEmail(QStringLiteral("   "));
    test::await(vm.forgotPasswordTask());
    EXPECT_EQ(vm.error(), QStringLiteral("Enter your email above first, then tap \"Forgot password?\""));
}

TEST(LoginViewModel, ModeLinkClearsLinesAndKeepsFields) {
    Container c;
    LoginViewModel vm(c);
    vm.setSignupMode(true);
    vm.setEmail(QStringLiteral("ada@example.com"));
    vm.setPassword(QStringLiteral("hunter22"));
    // Clearing the password makes the submit fail on missing input, which produces an error line
    // for toggleMode to clear without any backend.
    vm.setPassword(QString());
    test::await(vm.submitTask());
    ASSERT_FALSE(vm.error().isEmpty());
    vm.setPassword(QStringLiteral("hunter22"));
    vm.toggleMode();
    EXPECT_FALSE(vm.signupMode());
    EXPECT_TRUE(vm.error().isEmpty());
    EXPECT_TRUE(vm.info().isEmpty());
    EXPECT_EQ(vm.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(vm.password(), QStringLiteral("hunter22"));
}

TEST(LoginViewModel, BackendFailureShownAndFieldsKept) {
    Container c;
    LoginViewModel vm(c);
    vm.setEmail(QStringLiteral("  ada@example.com "));
    vm.setPassword(QStringLiteral("  "));  // only spaces: sent unchanged, so not "required"
    // The spy is attached after the fields are set and before the submit, so it sees both changes
    // of the flag within the one task.
    QSignalSpy busy(&vm, &LoginViewModel::busyChanged);
    test::await(vm.submitTask());
    EXPECT_GE(busy.count(), 2);  // set, then cleared
    EXPECT_FALSE(vm.busy());
    EXPECT_FALSE(vm.error().isEmpty());
    // Any other text proves that the two-space password passed the check for missing input and
    // that the failure came from a later step.
    EXPECT_NE(vm.error(), QStringLiteral("Email and password are required."));
    EXPECT_TRUE(vm.info().isEmpty());
    EXPECT_EQ(vm.email(), QStringLiteral("  ada@example.com "));

    // The error of the submit above is still set at this point, so the empty line afterwards also
    // shows that starting a social login clears it.
    test::await(vm.socialTask(QStringLiteral("google")));
    EXPECT_FALSE(vm.busy());
    EXPECT_TRUE(vm.error().isEmpty());  // the OAuth start shows no error here
}

// The backend answers only after the screen (and its view model) is gone:
// the late result must not touch the deleted view model (under the
// sanitizers a missing guard is a use after free).
TEST(LoginViewModel, ResultAfterTheScreenIsGoneIsDropped) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    ScriptedResponse late = ScriptedResponse::json(400, R"({"error":"invalid_grant",
        "error_description":"Invalid login credentials"})");
    // The delay leaves time to delete the view model after the request has arrived and before the
    // answer is sent.
    late.delayMs = 100;
    server.route("POST", "/auth/v1/token", late);
    test::ManualClock clock(QDateTime::currentDateTime());
    SupabaseClient client(server.baseUrl().toString(), QStringLiteral("anon"), nullptr, clock);
    test::NoBrowser browser;
    Container c;
    // The override has to be in place before anything reads the provider. The service it makes
    // uses client and browser, which are declared before the container and so outlive it.
    c.overrideWith(supabaseAuthProvider, [&](Ref &) { return std::make_unique<SupabaseAuthService>(client, browser); });

    // Allocated by hand because it has to be destroyed in the middle of its own task, not at the
    // end of the scope.
    auto *vm = new LoginViewModel(c);
    vm->setEmail(QStringLiteral("ada@example.com"));
    vm->setPassword(QStringLiteral("secret1"));
    auto task = vm->submitTask();
    // Waiting for the request makes sure the task is past its input checks and is now suspended on
    // the network call.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_FALSE(task.isReady()) << "the answer came before the view model was deleted";
    delete vm;
    // Awaiting the task lets the late answer arrive and the rest of the task run, which is the
    // moment under test.
    test::await(std::move(task));  // must not touch the deleted state
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(ResetPasswordViewModel, ChecksInOrder) {
    // The checks run in the order empty, too short, mismatch, and the first that fails gives the
    // message. abcde with zzz fails two of them and reports the length. Passwords are not trimmed,
    // so a trailing space is a mismatch.
    const struct {
        const char *password, *confirmation;
        const char *error;  // nullptr: may be sent
    } cases[] = {
        {"", "", "Pick a new password."},
        {"", "abcdef", "Pick a new password."},
        {"abcde", "abcde", "Password must be at least 6 characters."},
        {"abcde", "zzz", "Password must be at least 6 characters."},
        {"abcdef", "abcdef", nullptr},
        {"secret1 ", "secret1", "Passwords don't match."},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         nullptr},  // three emoji are six UTF-16 units
    };
    for (const auto &k : cases) {
        // The check is static and gives no value when the password may be sent, so it needs
        // neither a container nor a view model.
        const auto got =
            ResetPasswordViewModel::validate(QString::fromUtf8(k.password), QString::fromUtf8(k.confirmation));
        if (k.error) {
            ASSERT_TRUE(got) << k.password;
            EXPECT_EQ(*got, QString::fromUtf8(k.error));
        } else {
            EXPECT_FALSE(got) << k.password;
        }
    }
}

TEST(ResetPasswordViewModel, RefusalKeepsRecoveryAndFields) {
    Container c;
    c.read(passwordRecoveryActiveProvider).setActive(true);
    ResetPasswordViewModel vm(c);
    auto &router = c.read(routerProvider);
    // Taken after recovery is switched on, so the comparison at the end covers the effect of the
    // two saves alone.
    const QString before = router.location();
    vm.setNewPassword(QStringLiteral("abcde"));
    vm.setConfirmation(QStringLiteral("abcde"));
    test::await(vm.saveTask());
    EXPECT_EQ(vm.error(), QStringLiteral("Password must be at least 6 characters."));
    // Six characters pass the local checks, so this save goes on to the backend and is refused
    // there. A refusal must leave recovery on, or the user would lose the chance to try again.
    vm.setNewPassword(QStringLiteral("abcdef"));
    vm.setConfirmation(QStringLiteral("abcdef"));
    test::await(vm.saveTask());
    EXPECT_FALSE(vm.saving());
    EXPECT_FALSE(vm.error().isEmpty());  // the backend's refusal, shown as given
    EXPECT_TRUE(c.read(passwordRecoveryActiveProvider).active());
    EXPECT_EQ(router.location(), before);
    EXPECT_EQ(vm.newPassword(), QStringLiteral("abcdef"));
}

TEST(ResetPasswordViewModel, CancelSignsOutEndsRecoveryAndGoesToLogin) {
    Container c;
    c.read(passwordRecoveryActiveProvider).setActive(true);
    ResetPasswordViewModel vm(c);
    // Awaited to the end, because both effects are checked right after it: recovery must be off
    // and the router must stand at the login page.
    test::await(vm.cancelTask());
    EXPECT_FALSE(c.read(passwordRecoveryActiveProvider).active());
    EXPECT_EQ(c.read(routerProvider).location(), QStringLiteral("/login"));
}

} // namespace auth_view_models_test
