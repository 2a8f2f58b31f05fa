/*
 * Moves the wizard between steps and stores its result. Each change builds a whole new state and
 * goes through setState, which emits only when the value differs. Completion writes to storage
 * first and changes the state last.
 */
#include "features/onboarding/viewmodels/onboarding_notifier.h"

#include <QPointer>

namespace corvanell {

namespace {
// Must stay the enum's last step: nextStep stops here, at index 3.
constexpr int kLastStep = static_cast<int>(OnboardingStep::firstAgent);
}

OnboardingNotifier::OnboardingNotifier(LocalStorageService &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences) {}

void OnboardingNotifier::setState(OnboardingState next) {
    if (next == m_state) return;
    m_state = std::move(next);
    Q_EMIT changed();
}

void OnboardingNotifier::nextStep() {
    const int at = stepIndex();
    if (at < kLastStep) setState(m_state.copyWith(static_cast<OnboardingStep>(at + 1)));
}

void OnboardingNotifier::previousStep() {
    const int at = stepIndex();
    if (at > 0) setState(m_state.copyWith(static_cast<OnboardingStep>(at - 1)));
}

void OnboardingNotifier::setUserName(const QString &name) { setState(m_state.copyWith(std::nullopt, name)); }

QCoro::Task<> OnboardingNotifier::completeOnboarding() {
    // The notifier may be destroyed during either await, so members are copied to locals first and
    // this guard is checked after each.
    QPointer self = this;
    const QString name = m_state.userName;
    auto &preferences = m_preferences;
    co_await preferences.setBool(kOnboardingCompleteKey, true);
    if (!self) co_return;
    co_await preferences.setString(kUserNameKey, name);
    if (!self) co_return;
    setState(m_state.copyWith(std::nullopt, std::nullopt, true));
}

} // namespace corvanell
