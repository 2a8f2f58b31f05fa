#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class SupabaseAuthService;

// State of the sign-in and sign-up screen: the two fields, the mode, the busy
// flag and the error and info lines, with the e-mail, reset and OAuth actions.
class LoginViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool signupMode READ signupMode WRITE setSignupMode NOTIFY signupModeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)  // "" when none
    Q_PROPERTY(QString info READ info NOTIFY infoChanged)     // "" when none
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit LoginViewModel(QObject *parent = nullptr);
    explicit LoginViewModel(Container &container, QObject *parent = nullptr);
    ~LoginViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool signupMode() const { return m_signupMode; }
    void setSignupMode(bool on);
    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    bool busy() const { return m_busy; }
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool on);
    QString error() const { return m_error; }
    QString info() const { return m_info; }

    // Commands for the screen; each starts the matching task below.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void forgotPassword();
    Q_INVOKABLE void social(const QString &provider);  // "google" or "apple"
    // The mode link: flips the mode and clears both lines; the fields stay.
    Q_INVOKABLE void toggleMode();

    QCoro::Task<> submitTask();
    QCoro::Task<> forgotPasswordTask();
    QCoro::Task<> socialTask(QString provider);

Q_SIGNALS:
    void signupModeChanged();
    void emailChanged();
    void passwordChanged();
    void busyChanged();
    void showPasswordChanged();
    void errorChanged();
    void infoChanged();

private:
    void setBusy(bool on);
    void setError(const QString &text);
    void setInfo(const QString &text);
    // Shows the busy state, clears both lines and returns the new request generation.
    quint64 startRequest();

    std::shared_ptr<SupabaseAuthService> m_auth;
    bool m_signupMode = false;
    QString m_email;
    QString m_password;
    bool m_busy = false;
    bool m_showPassword = false;
    QString m_error;
    QString m_info;
    quint64 m_generation = 0;
};

} // namespace corvanell
