#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class SupabaseAuthService;

// Signs the user out of the hosted-backend session. The router follows the
// sign-out to the welcome screen by itself.
class SignOutAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit SignOutAction(QObject *parent = nullptr);
    explicit SignOutAction(Container &container, QObject *parent = nullptr);
    ~SignOutAction() override;

    bool busy() const { return m_busy; }
    Q_INVOKABLE void trigger();
    QCoro::Task<> run();

Q_SIGNALS:
    void busyChanged();

private:
    void setBusy(bool on);
    std::shared_ptr<SupabaseAuthService> m_auth;
    bool m_busy = false;
};

} // namespace corvanell
