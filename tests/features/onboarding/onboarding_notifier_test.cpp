/*
 * Walks the onboarding wizard through its steps and checks what completing it writes to local
 * storage. The notifier and the storage come from one container, so storage is initialised before
 * a test reads the wizard.
 */
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "features/onboarding/viewmodels/onboarding_notifier.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace onboarding_notifier_test {

using namespace corvanell;

namespace {
class OnboardingNotifierTest : public test::TempHomeTest {
protected:
    void SetUp() override { test::await(container.read(localStorageProvider).initialize()); }
    Container container;
};
} // namespace

TEST_F(OnboardingNotifierTest, StepsMoveOneAtATimeAndStopAtTheEnds) {
    auto &wizard = container.read(onboardingProvider);
    wizard.previousStep();
    EXPECT_EQ(wizard.state().step, OnboardingStep::welcome);
    // firstAgent is listed twice because the fourth nextStep() must stay on the last step instead
    // of running past it.
    for (auto expected : {OnboardingStep::profile, OnboardingStep::connectProvider, OnboardingStep::firstAgent,
                          OnboardingStep::firstAgent}) {
        wizard.nextStep();
        EXPECT_EQ(wizard.state().step, expected);
    }
    wizard.previousStep();
    EXPECT_EQ(wizard.state().step, OnboardingStep::connectProvider);
    // The state lives with the container: reading again resumes where it was.
    EXPECT_EQ(container.read(onboardingProvider).state().step, OnboardingStep::connectProvider);
}

TEST_F(OnboardingNotifierTest, CompletionStoresTheFlagAndTheNameAsTyped) {
    auto &wizard = container.read(onboardingProvider);
    wizard.setUserName(QStringLiteral("  Ada "));
    EXPECT_EQ(wizard.userName(), QStringLiteral("  Ada "));
    // Setting the name alone does not finish onboarding; the flag appears once
    // completeOnboarding() has been awaited.
    EXPECT_FALSE(wizard.isComplete());
    test::await(wizard.completeOnboarding());
    auto &prefs = container.read(localStorageProvider);
    EXPECT_EQ(prefs.getBool(kOnboardingCompleteKey), std::optional<bool>(true));
    // The spaces around the name are kept: neither the setter nor the storing step trims it.
    EXPECT_EQ(prefs.getString(kUserNameKey), std::optional<QString>(QStringLiteral("  Ada ")));
    EXPECT_TRUE(wizard.isComplete());
}

} // namespace onboarding_notifier_test
