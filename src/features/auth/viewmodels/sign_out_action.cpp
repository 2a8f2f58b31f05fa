/*
 * Runs one sign-out at a time and shows it through `busy`. `trigger` starts `run` detached, so the
 * caller does not wait for it.
 */
#include "features/auth/viewmodels/sign_out_action.h"

#include "app/app_container.h"
#include "core/auth/supabase_auth_service.h"
#include "core/utils/detach.h"
#include "core/utils/property.h"

#include <QPointer>

namespace corvanell {

SignOutAction::SignOutAction(QObject *parent) : SignOutAction(appContainer(), parent) {}

SignOutAction::SignOutAction(Container &container, QObject *parent)
    : QObject(parent), m_auth(container.hold(supabaseAuthProvider)) {}

SignOutAction::~SignOutAction() = default;

void SignOutAction::setBusy(bool on) { updateProperty(this, m_busy, on, &SignOutAction::busyChanged); }

void SignOutAction::trigger() { detach(run(), "SignOut"); }

QCoro::Task<> SignOutAction::run() {
    // A repeated trigger returns before it can start a second sign-out.
    if (m_busy) co_return;
    setBusy(true);
    QPointer self = this;
    auto auth = m_auth;  // the page may go while signing out
    co_await auth->signOut();
    // The action may have been destroyed during the wait, so its flag is touched only if it still
    // exists.
    if (self) setBusy(false);
}

} // namespace corvanell
