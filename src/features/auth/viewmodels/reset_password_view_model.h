#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AppRouter;
class Container;
class MessageBar;
class PasswordRecoveryState;
class SupabaseAuthService;

// State of the password-reset screen: the new password and its
// confirmation, saving and the error line; saving or cancelling ends the
// password-recovery mode and moves on through the router.
class ResetPasswordViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)  // "" when none
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit ResetPasswordViewModel(QObject *parent = nullptr);
    explicit ResetPasswordViewModel(Container &container, QObject *parent = nullptr);
    ~ResetPasswordViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString newPassword() const { return m_newPassword; }
    void setNewPassword(const QString &text);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool on);
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }

    // The local checks, in order: empty, shorter than 6 UTF-16 units,
    // different from the confirmation. None when the password may be sent.
    static std::optional<QString> validate(const QString &password, const QString &confirmation);

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    QCoro::Task<> saveTask();
    QCoro::Task<> cancelTask();

Q_SIGNALS:
    void newPasswordChanged();
    void confirmationChanged();
    void showPasswordChanged();
    void savingChanged();
    void errorChanged();

private:
    void attach(Container &container);
    void setSaving(bool on);
    void setError(const QString &text);

    std::shared_ptr<SupabaseAuthService> m_auth;
    std::shared_ptr<AppRouter> m_router;
    std::shared_ptr<PasswordRecoveryState> m_recovery;
    std::shared_ptr<MessageBar> m_messages;
    QString m_newPassword;
    QString m_confirmation;
    bool m_showPassword = false;
    bool m_saving = false;
    bool m_cancelling = false;
    QString m_error;
    quint64 m_generation = 0;
};

} // namespace corvanell
