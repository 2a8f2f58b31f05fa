#include "features/session/services/session_bootstrap.h"

#include "core/auth/auth_state_stream.h"
#include "core/auth/supabase_auth_service.h"
#include "core/navigation/router_provider.h"
#include "core/storage/chat_database.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "core/storage/stored_keys.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/session/services/mirror_step.h"
#include "features/session/session_log.h"

#include <QTimer>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger &sessionBootstrapLog() {
    static const AppLogger logger(lcSession, "SessionBoot");
    return logger;
}

QString eventName(AuthChangeEvent event) {
    switch (event) {
    case AuthChangeEvent::initialSession: return QStringLiteral("initialSession");
    case AuthChangeEvent::signedIn: return QStringLiteral("signedIn");
    case AuthChangeEvent::signedOut: return QStringLiteral("signedOut");
    case AuthChangeEvent::userUpdated: return QStringLiteral("userUpdated");
    case AuthChangeEvent::passwordRecovery:
    case AuthChangeEvent::tokenRefreshed: break;
    }
    return {};
}

std::optional<QString> nonEmpty(std::optional<QString> text) {
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}
} // namespace

const Provider<SessionBootstrap> sessionBootstrapProvider{"sessionBootstrap", [](Ref &ref) {
    auto bootstrap = std::make_unique<SessionBootstrap>(ref.container());
    ref.onDispose([raw = QPointer<SessionBootstrap>(bootstrap.get())] {
        if (raw) raw->dispose();
    });
    return bootstrap;
}};

namespace {
// Per-user keys whose code is not on this device yet (integrations, skills,
// self-notes, workflows, briefings): the wipe removes them all the same, so
// that data a later version stored never outlives its user.
const QStringList kKeysOfKindsNotBuiltHere = [] {
    QStringList keys;
    for (const char *key : {"dashboard.layout.v1", "imap.accounts.v1", "agent_skills.grants.v1",
                            "agent_skills.custom.v1", "mcp.servers.v1", "repo.agent_connections.v1",
                            "repo.agent_self_memories.v1", "repo.workflows.v1", "repo.workflow_runs.v1",
                            "repo.action_items.v1", "repo.inbox_triage_batch.v1", "repo.briefing_history.v1"})
        keys << declareUserKey(QString::fromUtf8(key));
    return keys;
}();

// Set when an explicit sign-out's wipe did not finish: later runs finish it
// even while nobody is signed in.
const QString kWipePendingKey = declareDeviceKey(QStringLiteral("auth.wipe_pending.v1"));
} // namespace

QStringList SessionBootstrap::perUserKeys() { return declaredUserKeys(); }

SessionBootstrap::SessionBootstrap(Container &container, QObject *parent)
    : QObject(parent), m_container(&container) {
    start();
}

SessionBootstrap::~SessionBootstrap() { dispose(); }

void SessionBootstrap::dispose() {
    if (m_subscription) QObject::disconnect(m_subscription);
    m_subscription = {};
    m_authStream.reset();
}

void SessionBootstrap::start() {
    scheduleRun(QStringLiteral("warm-boot"));
    if (!m_container) return;
    try {
        m_authStream = m_container->hold(authStateProvider);
    } catch (...) {  // without an auth stream only the warm-boot run happens
        sessionBootstrapLog().warning(QStringLiteral("no authentication stream: ") + currentExceptionText());
        return;
    }
    // Later states only: the one held now is covered by the warm-boot run.
    m_subscription = connect(m_authStream.get(), &AuthStateStream::stateChanged, this,
                             [this](const AuthState &state) { onAuthEvent(state); });
}

void SessionBootstrap::onAuthEvent(const AuthState &state) {
    const QString reason = eventName(state.event);
    if (!reason.isEmpty()) scheduleRun(reason);
}

void SessionBootstrap::scheduleRun(const QString &reason) {
    if (m_scheduled && reason == QStringLiteral("warm-boot")) return;
    m_scheduled = true;
    m_queue.append(reason);
    if (m_running) return;
    // The chain starts from the event loop: the first run is queued while the
    // provider is still being built, and a run reads the per-user providers
    // as they are when it runs, never inside this one's construction.
    m_running = true;
    QTimer::singleShot(0, this, [this] { detach(drain(), "SessionBoot"); });
}

QCoro::Task<> SessionBootstrap::drain() {
    QPointer<SessionBootstrap> self(this);
    m_running = true;
    while (self && !self->m_queue.isEmpty()) {
        const QString reason = self->m_queue.takeFirst();
        co_await self->runOnce(reason);
        if (!self) co_return;
        ++self->m_finishedRuns;
        Q_EMIT self->runFinished(reason);
    }
    if (self) self->m_running = false;
}

QCoro::Task<> SessionBootstrap::runOnce(QString reason) {
    QPointer<SessionBootstrap> self(this);
    try {
        co_await reconcileUserScope(reason);
        if (!self || !self->m_container) co_return;
        if (m_container->read(supabaseAuthProvider).isAuthenticated()) co_await mirror();
        sessionBootstrapLog().info(QStringLiteral("session bootstrap complete (%1).").arg(reason));
    } catch (...) {  // the next auth change or start runs the bootstrap again
        const QString error = currentExceptionText();
        sessionBootstrapLog().warning(QStringLiteral("session bootstrap failed (%1): %2").arg(reason, error));
        sessionBootstrapLog().error(QStringLiteral("bootstrap trace"), error);
    }
}

QCoro::Task<> SessionBootstrap::reconcileUserScope(QString reason) {
    QPointer<SessionBootstrap> self(this);
    if (!m_container) co_return;
    Container &c = *m_container;
    const auto user = c.read(supabaseAuthProvider).currentUser();
    const std::optional<QString> current = user && !user->id.isEmpty() ? std::optional<QString>(user->id) : std::nullopt;
    auto storage = c.hold(localStorageProvider);
    const std::optional<QString> stored = nonEmpty(storage->getString(kLastUserIdKey));

    if (current == stored) {
        sessionBootstrapLog().info(QStringLiteral("user unchanged — no wipe (%1).").arg(reason));
        co_return;
    }
    // Nobody signed in, but no sign-out either: the session could not be read
    // (a locked keyring, one not started yet, one that answers late). The
    // local data is device-only and may be the same user's, so it stays
    // until a different user signs in.
    const bool signedOut = reason == QStringLiteral("signedOut") || storage->getBool(kWipePendingKey).value_or(false);
    if (stored && !current && !signedOut) {
        sessionBootstrapLog().info(QStringLiteral("no session readable — keeping the local state of %1 until a user signs in (%2).")
                       .arg(*stored, reason));
        co_return;
    }
    if (stored) {
        sessionBootstrapLog().warning(QStringLiteral("user changed: %1 -> %2 — wiping local state (%3).")
                          .arg(*stored, current.value_or(QStringLiteral("null")), reason));
        const bool complete = co_await wipe();
        if (!self) co_return;
        if (!complete) {
            // Some of the previous user's data may be gone: nothing in memory
            // may write it back. The stored id stays, so the next run wipes again.
            dropUserHolders();
            if (!current) co_await storage->setBool(kWipePendingKey, true);
            throw std::runtime_error("wipe incomplete — previous user's data may remain; stored user id kept");
        }
        const bool written = current ? co_await storage->setString(kLastUserIdKey, *current)
                                     : co_await storage->remove(kLastUserIdKey);
        if (!self) co_return;
        if (!written) throw std::runtime_error("Failed to store " + kLastUserIdKey.toStdString());
        co_await storage->remove(kWipePendingKey);
        storage->truncateJournal();
        if (!self) co_return;
        dropUserHolders();
        // The router decided where the sign-in led before the wipe; the new
        // user is taken to the first-run wizard from here.
        if (current) startFirstRunIfIncomplete(*m_container);
        co_return;
    }
    sessionBootstrapLog().info(QStringLiteral("first sign-in (user %1) — preserving local state for push-to-cloud, persisting id (%2).")
                   .arg(*current, reason));
    const bool persisted = co_await storage->setString(kLastUserIdKey, *current);
    if (!persisted)
        throw std::runtime_error("Failed to store " + kLastUserIdKey.toStdString());
}

QCoro::Task<bool> SessionBootstrap::wipe() {
    QPointer<SessionBootstrap> self(this);
    Container &c = *m_container;
    // Start-up opens the chat database; one never opened holds nothing here.
    auto chat = c.exists(chatDatabaseProvider) ? c.hold(chatDatabaseProvider) : nullptr;
    auto storage = c.hold(localStorageProvider);
    auto secure = c.hold(secureStorageProvider);
    bool complete = true;

    // 1. Chat messages and the queued turns still to be indexed.
    try {
        if (chat) {
            const bool wiped = co_await chat->wipeForUserSwitch();
            if (!wiped) throw std::runtime_error("messages or pending turns remain");
        }
    } catch (...) {  // an incomplete wipe: the next run wipes again
        complete = false;
        sessionBootstrapLog().warning(QStringLiteral("chat wipe failed: ") + currentExceptionText());
    }

    // 2. Every per-user key, each on its own so one failure stops no other.
    for (const QString &key : perUserKeys()) {
        bool removed = false;
        try {
            removed = co_await storage->remove(key);
        } catch (...) {  // an incomplete wipe: the next run wipes again
            sessionBootstrapLog().warning(QStringLiteral("shared-prefs key %1 wipe failed: %2").arg(key, currentExceptionText()));
            complete = false;
            continue;
        }
        if (!removed) {
            sessionBootstrapLog().warning(QStringLiteral("shared-prefs key %1 wipe failed: Failed to remove %1").arg(key));
            complete = false;
        }
    }

    // 3. The secure store's listed keys (the session's own token is unlisted).
    // A keyring that cannot be reached (locked, not running, or none on this
    // machine) keeps the wipe pending in the store, which finishes it before
    // any later read of a secret: this step is done once that is recorded.
    // Repeating the whole wipe instead would erase the next user's chats at
    // every run on a machine without a keyring.
    try {
        co_await secure->deleteAll();
    } catch (const SecureStorageError &e) {
        if (e.kind() != SecureStorageError::Kind::Unavailable || !SecureStorageService::wipePending()) {
            complete = false;
            sessionBootstrapLog().warning(QStringLiteral("secure-storage wipe failed: ") + QString::fromUtf8(e.what()));
        } else {
            sessionBootstrapLog().warning(QStringLiteral("secure-storage wipe pending until the keyring can be reached: ") +
                                          QString::fromUtf8(e.what()));
        }
    } catch (...) {  // an incomplete wipe: the next run wipes again
        complete = false;
        sessionBootstrapLog().warning(QStringLiteral("secure-storage wipe failed: ") + currentExceptionText());
    }
    co_return complete;
}

void SessionBootstrap::dropUserHolders() {
    if (!m_container) return;
    const QStringList dropped = m_container->invalidateUserScope();
    sessionBootstrapLog().info(QStringLiteral("dropped %1 holders of the previous user's data.").arg(dropped.size()));
}

QCoro::Task<> SessionBootstrap::mirror() {
    QPointer<SessionBootstrap> self(this);
    const auto steps = m_container->hold(mirrorStepsProvider);
    for (const auto &step : steps->steps()) {
        if (!self) co_return;
        if (!step->isCloudSyncing()) {
            sessionBootstrapLog().info(step->repoName() + QStringLiteral(" repo is not CloudSyncing — skipping sync."));
            continue;
        }
        const QString name = step->name();
        try {
            if (step->hydratesFirst()) {
                co_await step->hydrate();
                co_await step->push();
            } else {
                co_await step->push();
                co_await step->hydrate();
            }
            step->merged();
            sessionBootstrapLog().info(name + QStringLiteral(" sync complete."));
        } catch (...) {  // one store failing to sync must not stop the others
            const QString error = currentExceptionText();
            sessionBootstrapLog().warning(name + QStringLiteral(" sync failed: ") + error);
            sessionBootstrapLog().error(name.toLower() + QStringLiteral(" sync trace"), error);
        }
    }
}

} // namespace corvanell
