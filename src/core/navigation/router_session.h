#pragma once

#include <QObject>

namespace corvanell {

// What the router needs of the session: whether a user is signed in now, and
// a signal for every new authentication state, whatever it is (sign-in,
// sign-out, session restored or refreshed, user updated).
class RouterSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isAuthenticated() const = 0;
    // Whether the newest authentication state is the sign-in of a verified
    // password-recovery link (until the next state: the new password saved,
    // a sign-out, a refresh ...).
    virtual bool isPasswordRecoverySignIn() const { return false; }
Q_SIGNALS:
    void authStateChanged();
};

} // namespace corvanell
