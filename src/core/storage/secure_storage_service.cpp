#include "core/storage/secure_storage_service.h"

#include "core/utils/logger.h"

#include "core/platform/app_modules.h"
#include "core/storage/keyring_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <coroutine>
#include <memory>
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

// One operation of the keyring module, awaited. The reply is shared with the
// module's callback, which does nothing once the waiting coroutine is gone.
class KeyringCall {
public:
    KeyringCall(KeyringBackend &keyring, KeyringOperation operation, QString key, QString value = {})
        : m_keyring(keyring), m_operation(operation), m_key(std::move(key)), m_value(std::move(value)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter) {
        m_keyring.start(m_operation, QString::fromLatin1(SecureStorageService::serviceName), m_key, m_value,
                      [state = std::weak_ptr<State>(m_state)](KeyringReply reply) {
                          const auto alive = state.lock();
                          if (!alive) return;
                          alive->reply = std::move(reply);
                          alive->done = true;
                          if (alive->waiter) std::exchange(alive->waiter, {}).resume();
                      });
        if (m_state->done) return false;  // answered at once: go on without suspending
        m_state->waiter = waiter;
        return true;
    }
    KeyringReply await_resume() { return std::move(m_state->reply); }

private:
    struct State {
        KeyringReply reply;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    KeyringBackend &m_keyring;
    KeyringOperation m_operation;
    QString m_key;
    QString m_value;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Raw platform operations; they throw SecureStorageError and log nothing.
QCoro::Task<std::optional<QString>> platformRead(QString key) {
    KeyringCall call(backend(), KeyringOperation::Read, key);
    KeyringReply reply = co_await call;
    if (reply.status == KeyringReply::Status::NotFound) co_return std::nullopt;
    if (reply.status != KeyringReply::Status::Ok) throw toError(reply);
    co_return reply.text;
}

QCoro::Task<> platformWrite(QString key, QString value) {
    KeyringCall call(backend(), KeyringOperation::Write, key, value);
    KeyringReply reply = co_await call;
    if (reply.status != KeyringReply::Status::Ok) throw toError(reply);
}

QCoro::Task<> platformDelete(QString key) {
    KeyringCall call(backend(), KeyringOperation::Delete, key);
    KeyringReply reply = co_await call;
    if (reply.status == KeyringReply::Status::NotFound || reply.status == KeyringReply::Status::Ok) co_return;
    throw toError(reply);
}
} // namespace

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
