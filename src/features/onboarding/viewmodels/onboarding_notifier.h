#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

enum class OnboardingStep { welcome, profile, connectProvider, firstAgent };

inline const QString kOnboardingCompleteKey = declareUserKey(QStringLiteral("onboarding_complete"));
inline const QString kUserNameKey = declareUserKey(QStringLiteral("user_name"));

// The first-run wizard's progress: an immutable value replaced as a whole.
struct OnboardingState {
    OnboardingStep step = OnboardingStep::welcome;
    QString userName;  // exactly as typed
    bool isComplete = false;

    OnboardingState copyWith(std::optional<OnboardingStep> step = std::nullopt,
                             std::optional<QString> userName = std::nullopt,
                             std::optional<bool> isComplete = std::nullopt) const {
        return {step.value_or(this->step), userName.value_or(this->userName), isComplete.value_or(this->isComplete)};
    }
    bool operator==(const OnboardingState &) const = default;
};

// Holds the wizard's state for the container's lifetime, so leaving and
// reopening the wizard in one run resumes at the same step.
class OnboardingNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ stepIndex NOTIFY changed)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY changed)
    Q_PROPERTY(bool isComplete READ isComplete NOTIFY changed)
public:
    explicit OnboardingNotifier(LocalStorageService &preferences, QObject *parent = nullptr);

    const OnboardingState &state() const { return m_state; }
    int stepIndex() const { return static_cast<int>(m_state.step); }
    QString userName() const { return m_state.userName; }
    bool isComplete() const { return m_state.isComplete; }

    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void previousStep();
    Q_INVOKABLE void setUserName(const QString &name);
    // Stores "onboarding_complete" then "user_name", each awaited, then marks
    // the state complete.
    QCoro::Task<> completeOnboarding();

Q_SIGNALS:
    void changed();

private:
    void setState(OnboardingState next);

    LocalStorageService &m_preferences;
    OnboardingState m_state;
};

inline const Provider<OnboardingNotifier> onboardingProvider{"onboarding", perUser, [](Ref &ref) {
    return std::make_unique<OnboardingNotifier>(ref.read(localStorageProvider));
}};

} // namespace corvanell
