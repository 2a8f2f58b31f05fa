#include "core/storage/secure_storage_service.h"

#include "core/utils/logger.h"

#include "core/platform/app_modules.h"
#include "core/storage/keyring_backend.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <qcoro/qcorosignal.h>
#include <utility>

namespace corvanell {

namespace {
const AppLogger log("SecureStorage");

SecureStorageError toError(const KeyringReply &reply) {
    const QString &detail = reply.detail;
    switch (reply.status) {
    case KeyringReply::Status::NoBackend:
        return {SecureStorageError::Kind::Unavailable,
                QStringLiteral("No secure credential store is available: a keyring service (the Secret "
                               "Service on D-Bus, e.g. gnome-keyring) must be running and unlocked (") +
                    detail + QStringLiteral(")")};
    case KeyringReply::Status::AccessDenied:
        return {SecureStorageError::Kind::AccessDenied,
                QStringLiteral("Access to the secure credential store was denied (") + detail + QStringLiteral(")")};
    default: break;
    }
    // The Secret Service backend reports an unreachable service as a plain
    // error; name what is missing.
    const QString lower = detail.toLower();
    if (lower.contains(QLatin1String("dbus")) || lower.contains(QLatin1String("d-bus")) ||
        lower.contains(QLatin1String("org.freedesktop.secrets")) || lower.contains(QLatin1String("secret service")) ||
        lower.contains(QLatin1String("no such interface")) || lower.contains(QLatin1String("not provided by any")) ||
        lower.contains(QLatin1String("could not connect")) || lower.contains(QLatin1String("autolaunch")) ||
        lower.contains(QLatin1String("locked"))) {
        return {SecureStorageError::Kind::Unavailable,
                QStringLiteral("The secure credential store cannot be reached: no unlocked Secret Service "
                               "(org.freedesktop.secrets, e.g. gnome-keyring) on the D-Bus session bus (") +
                    detail + QStringLiteral(")")};
    }
    return {SecureStorageError::Kind::Other,
            QStringLiteral("Secure credential store failure: ") + (detail.isEmpty() ? QStringLiteral("unknown error") : detail)};
}

// The keyring module's backend, loaded on the first operation. Without it the
// store is unavailable, as it is without a keyring service.
KeyringBackend &backend() {
    QString error;
    auto *found = appModuleInstance<KeyringBackend>(QString::fromLatin1(kKeyringModuleName), kKeyringModuleEntry,
                                                    kKeyringModuleVersion, &error);
    if (!found)
        throw SecureStorageError(SecureStorageError::Kind::Unavailable,
                                 QStringLiteral("No secure credential store is available: the keyring module "
                                                "could not be loaded (") +
                                     error + QStringLiteral(")"));
    return *found;
}

// Coroutines suspended on a keyring reply, delivered or not.
std::atomic<int> g_waiting{0};

// One operation of the keyring module, from its start to its reply. The
// module answers on a thread of its own; the reply is kept here and the
// waiting coroutine, if any, resumed on its own thread's event loop.
class KeyringOperationState : public std::enable_shared_from_this<KeyringOperationState> {
public:
    // Starts the operation on the module, loaded here if it is not yet.
    static std::shared_ptr<KeyringOperationState> start(KeyringOperation operation, const QString &key,
                                                        const QString &value = {}) {
        auto state = std::make_shared<KeyringOperationState>();
        state->begin(operation, key, value);
        return state;
    }
    // Starts a read from a worker thread: loading the module and starting
    // the operation take nothing from the calling thread.
    static std::shared_ptr<KeyringOperationState> startInBackground(const QString &key) {
        auto state = std::make_shared<KeyringOperationState>();
        QThreadPool::globalInstance()->start([state, key] {
            try {
                state->begin(KeyringOperation::Read, key, {});
            } catch (...) {  // handed to the waiting caller
                state->settle({}, std::current_exception());
            }
        });
        return state;
    }

    // Awaits the reply; throws what the start threw (a module that could not
    // be loaded).
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<KeyringOperationState> state) : m_state(std::move(state)) {}
        Awaiter(Awaiter &&other) noexcept
            : m_state(std::move(other.m_state)), m_home(std::exchange(other.m_home, nullptr)) {}
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter() {
            if (!m_home) return;
            {
                const std::lock_guard lock(m_state->m_mutex);
                m_state->m_home = nullptr;
                // A frame destroyed while it still waited.
                if (m_state->m_waiter) g_waiting.fetch_sub(1);
                m_state->m_waiter = {};
            }
            // Later: this may run inside the resumption the home delivered.
            m_home->deleteLater();
        }
        bool await_ready() const {
            const std::lock_guard lock(m_state->m_mutex);
            return m_state->m_settled;
        }
        bool await_suspend(std::coroutine_handle<> waiter) {
            m_home = new QObject;
            const std::lock_guard lock(m_state->m_mutex);
            if (m_state->m_settled) return false;
            m_state->m_waiter = waiter;
            m_state->m_home = m_home;
            g_waiting.fetch_add(1);
            return true;
        }
        KeyringReply await_resume() {
            const std::lock_guard lock(m_state->m_mutex);
            if (m_state->m_error) std::rethrow_exception(m_state->m_error);
            return m_state->m_reply;
        }

    private:
        std::shared_ptr<KeyringOperationState> m_state;
        QObject *m_home = nullptr;  // on the waiting thread, for its resumption
    };

private:
    void begin(KeyringOperation operation, const QString &key, const QString &value) {
        backend().start(operation, QString::fromLatin1(SecureStorageService::serviceName), key, value,
                        [weak = weak_from_this()](KeyringReply reply) {
                            if (const auto state = weak.lock()) state->settle(std::move(reply), nullptr);
                        });
    }

    // On any thread.
    void settle(KeyringReply reply, std::exception_ptr error) {
        const std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
        m_error = std::move(error);
        m_settled = true;
        if (!m_home) return;
        QMetaObject::invokeMethod(
            m_home,
            [weak = weak_from_this()] {
                const auto state = weak.lock();
                if (!state) return;
                std::coroutine_handle<> waiter;
                {
                    const std::lock_guard lock(state->m_mutex);
                    waiter = std::exchange(state->m_waiter, {});
                }
                if (!waiter) return;
                g_waiting.fetch_sub(1);
                waiter.resume();
            },
            Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    bool m_settled = false;
    KeyringReply m_reply;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
    QObject *m_home = nullptr;
};

// Reads started ahead of their first use, by key; the first read of a key
// takes its answer, and a write or removal of the key drops it unread.
std::mutex g_prefetchMutex;
QHash<QString, std::shared_ptr<KeyringOperationState>> &prefetched() {
    static QHash<QString, std::shared_ptr<KeyringOperationState>> reads;
    return reads;
}
std::shared_ptr<KeyringOperationState> takePrefetched(const QString &key) {
    const std::lock_guard lock(g_prefetchMutex);
    return prefetched().take(key);
}

// Raw platform operations; they throw SecureStorageError and log nothing.
QCoro::Task<std::optional<QString>> platformRead(QString key) {
    auto operation = takePrefetched(key);
    if (!operation) operation = KeyringOperationState::start(KeyringOperation::Read, key);
    KeyringReply reply = co_await KeyringOperationState::Awaiter(operation);
    if (reply.status == KeyringReply::Status::NotFound) co_return std::nullopt;
    if (reply.status != KeyringReply::Status::Ok) throw toError(reply);
    co_return reply.text;
}

QCoro::Task<> platformWrite(QString key, QString value) {
    takePrefetched(key);
    auto operation = KeyringOperationState::start(KeyringOperation::Write, key, value);
    KeyringReply reply = co_await KeyringOperationState::Awaiter(operation);
    if (reply.status != KeyringReply::Status::Ok) throw toError(reply);
}

QCoro::Task<> platformDelete(QString key) {
    takePrefetched(key);
    auto operation = KeyringOperationState::start(KeyringOperation::Delete, key);
    KeyringReply reply = co_await KeyringOperationState::Awaiter(operation);
    if (reply.status == KeyringReply::Status::NotFound || reply.status == KeyringReply::Status::Ok) co_return;
    throw toError(reply);
}
} // namespace

int SecureStorageService::waitingOperations() { return g_waiting.load(); }

void SecureStorageService::prefetch(const QString &key) {
    const std::lock_guard lock(g_prefetchMutex);
    if (!prefetched().contains(key)) prefetched().insert(key, KeyringOperationState::startInBackground(key));
}

SecureStorageService::SecureStorageService(QObject *parent) : QObject(parent) {}
SecureStorageService::~SecureStorageService() = default;

QCoro::Task<> SecureStorageService::lockIndex() {
    while (m_indexBusy) co_await qCoro(this, &SecureStorageService::indexReleased);
    m_indexBusy = true;
}

void SecureStorageService::unlockIndex() {
    m_indexBusy = false;
    Q_EMIT indexReleased();
}

QCoro::Task<QSet<QString>> SecureStorageService::loadIndex() {
    QSet<QString> names;
    const auto text = co_await platformRead(QString::fromLatin1(indexKey));
    if (!text) co_return names;
    const auto doc = QJsonDocument::fromJson(text->toUtf8());
    for (const auto &v : doc.array())
        if (v.isString()) names.insert(v.toString());
    co_return names;
}

QCoro::Task<> SecureStorageService::storeIndex(QSet<QString> names) {
    if (names.isEmpty()) {
        co_await platformDelete(QString::fromLatin1(indexKey));
        co_return;
    }
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    co_await platformWrite(QString::fromLatin1(indexKey),
                           QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) {
    try {
        co_return co_await platformRead(key);
    } catch (const std::exception &e) {
        log.error(QStringLiteral("Failed to read key: ") + key, e);
        throw;
    }
}

QCoro::Task<> SecureStorageService::write(QString key, QString value, SecureListing listing) {
    try {
        co_await lockIndex();
        const IndexLock lock{this};
        auto names = co_await loadIndex();
        const bool listed = listing == SecureListing::Listed;
        // Record the name before the secret, so a listed secret is never left
        // out of the wipe, even when the second step fails.
        if (listed && !names.contains(key)) {
            names.insert(key);
            co_await storeIndex(names);
        }
        co_await platformWrite(key, value);
        if (!listed && names.remove(key)) co_await storeIndex(names);
    } catch (const std::exception &e) {
        log.error(QStringLiteral("Failed to write key: ") + key, e);
        throw;
    }
}

QCoro::Task<> SecureStorageService::remove(QString key) {
    try {
        co_await lockIndex();
        const IndexLock lock{this};
        co_await platformDelete(key);
        auto names = co_await loadIndex();
        if (names.remove(key)) co_await storeIndex(names);
    } catch (const std::exception &e) {
        log.error(QStringLiteral("Failed to delete key: ") + key, e);
        throw;
    }
}

QCoro::Task<> SecureStorageService::deleteAll() {
    try {
        co_await lockIndex();
        const IndexLock lock{this};
        auto names = co_await loadIndex();
        for (const auto &name : names) co_await platformDelete(name);
        co_await platformDelete(QString::fromLatin1(indexKey));
    } catch (const std::exception &e) {
        log.error(QStringLiteral("Failed to delete all"), e);
        throw;
    }
}

} // namespace corvanell
