#pragma once

#include "core/storage/stored_keys.h"
#include "core/auth/auth_types.h"
#include "core/storage/stored_keys.h"
#include "core/di/container.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanell {

class AuthStateStream;

// Keeps the device's data scoped to the user signed in to the hosted backend
// and mirrors the cloud-backed kinds of record (tag "SessionBoot").
//
// A run first compares the signed-in user's id with the one stored under
// "auth.last_user_id.v1": the same user keeps everything; a first sign-in
// keeps the device's records so that they are pushed to the new user; any
// other change (another user, a sign-out) wipes every per-user store, then
// stores the new id (or removes it) and drops every provider declared
// `perUser` (`Container::invalidateUserScope`). A start that cannot read the
// session (a locked keyring) is no sign-out: it keeps the local data until a
// different user signs in.
// While a user is signed in the run then mirrors each kind in order
// (`mirrorStepsProvider`), each step guarded on its own.
//
// Runs are queued: one "warm-boot" run at creation, then one per initial
// session, sign-in, sign-out and user update; they never overlap. A wipe that
// fails part-way stores no new id and mirrors nothing, so the next run
// repeats it.
class SessionBootstrap : public QObject {
    Q_OBJECT
public:
    static inline const QString kLastUserIdKey = declareDeviceKey(QStringLiteral("auth.last_user_id.v1"));

    explicit SessionBootstrap(Container &container, QObject *parent = nullptr);
    ~SessionBootstrap() override;

    // Closes the authentication subscription; queued runs still run.
    void dispose();

    // Runs finished so far, and whether one is queued or running.
    int finishedRuns() const { return m_finishedRuns; }
    bool isBusy() const { return m_running || !m_queue.isEmpty(); }

    // Every preferences key declared as one user's data (`declareUserKey`,
    // beside the code that stores it). Device settings (shortcuts, voice
    // settings, migration flags, the last user's id) are not among them.
    static QStringList perUserKeys();

Q_SIGNALS:
    void runFinished(const QString &reason);

private:
    void start();
    void onAuthEvent(const AuthState &state);
    void scheduleRun(const QString &reason);
    QCoro::Task<> drain();
    QCoro::Task<> runOnce(QString reason);
    QCoro::Task<> reconcileUserScope(QString reason);
    // True when every step removed what it had to.
    QCoro::Task<bool> wipe();
    void dropUserHolders();
    QCoro::Task<> mirror();

    QPointer<Container> m_container;
    std::shared_ptr<AuthStateStream> m_authStream;
    QMetaObject::Connection m_subscription;
    QStringList m_queue;
    bool m_running = false;
    bool m_scheduled = false;
    int m_finishedRuns = 0;
};

extern const Provider<SessionBootstrap> sessionBootstrapProvider;

} // namespace corvanell
