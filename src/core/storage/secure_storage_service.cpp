#include "core/storage/secure_storage_service.h"

#include "core/storage/keyring_log.h"
#include "core/utils/logger.h"

#include "core/platform/app_modules.h"
#include "core/storage/keyring_backend.h"
#include "core/storage/private_files.h"
#include "core/utils/background.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <atomic>
#include <exception>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <utility>

namespace corvanell {

namespace {
const AppLogger secureStorageServiceLog(lcKeyring, "SecureStorage");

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

// One operation of the keyring module, from its start to its reply: the
// module answers on a thread of its own, and the future carries the reply
// back. Starting it loads the module (throwing when it cannot be loaded).
QFuture<KeyringReply> startOperation(KeyringOperation operation, const QString &key, const QString &value = {}) {
    auto promise = std::make_shared<QPromise<KeyringReply>>();
    QFuture<KeyringReply> future = promise->future();
    promise->start();
    // A reply never given (the module's thread gone) cancels the promise:
    // the wait then ends with a failed reply.
    backend().start(operation, SecureStorageService::serviceName(), key, value,
                    [promise](KeyringReply reply) {
                        promise->addResult(std::move(reply));
                        promise->finish();
                    });
    return future;
}

// Waits for a reply on the caller's thread, counted while it waits.
QCoro::Task<KeyringReply> awaitReply(QFuture<KeyringReply> reply) {
    g_waiting.fetch_add(1);
    const struct Done {
        ~Done() { g_waiting.fetch_sub(1); }
    } done;
    KeyringReply answer = co_await awaitFuture(std::move(reply));
    co_return answer;
}

// The start of a read begun ahead: the module loaded and the operation
// started on the shared thread pool.
using EarlyStart = QFuture<QFuture<KeyringReply>>;

// Raw platform operations; they throw SecureStorageError and log nothing.
QCoro::Task<std::optional<QString>> platformRead(QString key, std::optional<EarlyStart> early = std::nullopt) {
    QFuture<KeyringReply> operation;
    if (early) {
        // Throws what the start threw (a module that could not be loaded).
        operation = co_await awaitFuture(std::move(*early));
    } else {
        operation = startOperation(KeyringOperation::Read, key);
    }
    KeyringReply reply = co_await awaitReply(std::move(operation));
    if (reply.status == KeyringReply::Status::NotFound) co_return std::nullopt;
    if (reply.status != KeyringReply::Status::Ok) throw toError(reply);
    co_return reply.text;
}

QCoro::Task<> platformWrite(QString key, QString value) {
    KeyringReply reply = co_await awaitReply(startOperation(KeyringOperation::Write, key, value));
    if (reply.status != KeyringReply::Status::Ok) throw toError(reply);
}

QCoro::Task<> platformDelete(QString key) {
    KeyringReply reply = co_await awaitReply(startOperation(KeyringOperation::Delete, key));
    if (reply.status == KeyringReply::Status::NotFound || reply.status == KeyringReply::Status::Ok) co_return;
    throw toError(reply);
}

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString wipePendingPath() {
    return QDir(dataFolder()).filePath(QString::fromLatin1(SecureStorageService::kWipePendingFile));
}

// Records (or clears) a pending wipe. A marker that cannot be written is
// logged; the caller's wipe goes ahead all the same.
void setWipePending(bool pending) {
    const QString path = wipePendingPath();
    if (!pending) {
        if (QFile::exists(path) && !QFile::remove(path))
            secureStorageServiceLog.warning(QStringLiteral("Could not clear the pending keyring wipe: ") + path);
        return;
    }
    if (QFile::exists(path)) return;
    QSaveFile file(path);
    if (!makePrivateFolder(dataFolder()) || !file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write("1\n") < 0 ||
        !file.commit())
        secureStorageServiceLog.warning(QStringLiteral("Could not record the keyring wipe as pending: ") +
                                        file.errorString());
}
} // namespace

QString SecureStorageService::serviceName() {
    static const QString name = [] {
        const QString set = qEnvironmentVariable("CORVANELL_KEYRING_SERVICE");
        return set.isEmpty() ? QStringLiteral("Corvanell") : set;
    }();
    return name;
}

int SecureStorageService::waitingOperations() { return g_waiting.load(); }

bool SecureStorageService::wipePending() { return QFile::exists(wipePendingPath()); }

struct EarlySecureRead::Started {
    EarlyStart start;
};

EarlySecureRead::EarlySecureRead(QString key)
    : m_key(std::move(key)),
      m_started(std::make_unique<Started>(
          Started{startInBackground([key = m_key] { return startOperation(KeyringOperation::Read, key); })})) {}

EarlySecureRead::~EarlySecureRead() = default;

SecureStorageService::SecureStorageService(QObject *parent) : QObject(parent) {}
SecureStorageService::~SecureStorageService() = default;

QCoro::Task<> SecureStorageService::lockIndex() {
    // A plain busy flag let a caller that lost the race for a released index
    // queue again behind later ones; a ticket keeps its place.
    const quint64 ticket = m_nextTicket++;
    while (ticket != m_serving) co_await qCoro(this, &SecureStorageService::indexReleased);
}

void SecureStorageService::unlockIndex() {
    ++m_serving;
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

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key,
                                                               std::shared_ptr<EarlySecureRead> early) {
    std::optional<EarlyStart> started;
    if (early && early->m_key == key && early->m_started)
        started = std::exchange(early->m_started, nullptr)->start;
    try {
        if (wipePending()) {
            co_await lockIndex();
            const IndexLock lock{this};
            co_await finishPendingWipe();
        }
        co_return co_await platformRead(key, std::move(started));
    } catch (const std::exception &e) {
        secureStorageServiceLog.error(QStringLiteral("Failed to read key: ") + key, e);
        throw;
    }
}

QCoro::Task<> SecureStorageService::write(QString key, QString value, SecureListing listing) {
    try {
        co_await lockIndex();
        const IndexLock lock{this};
        const bool listed = listing == SecureListing::Listed;
        // A listed key written before the pending wipe ran would go with it.
        if (listed) co_await finishPendingWipe();
        auto names = co_await loadIndex();
        // Record the name before the secret, so a listed secret is never left
        // out of the wipe, even when the second step fails.
        if (listed && !names.contains(key)) {
            names.insert(key);
            co_await storeIndex(names);
        }
        co_await platformWrite(key, value);
        if (!listed && names.remove(key)) co_await storeIndex(names);
    } catch (const std::exception &e) {
        secureStorageServiceLog.error(QStringLiteral("Failed to write key: ") + key, e);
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
        secureStorageServiceLog.error(QStringLiteral("Failed to delete key: ") + key, e);
        throw;
    }
}

QCoro::Task<> SecureStorageService::deleteAll() {
    try {
        co_await lockIndex();
        const IndexLock lock{this};
        // Recorded before the first deletion: a failure from here on leaves
        // the wipe pending.
        setWipePending(true);
        co_await removeListed();
        setWipePending(false);
    } catch (const std::exception &e) {
        secureStorageServiceLog.error(QStringLiteral("Failed to delete all"), e);
        throw;
    }
}

QCoro::Task<> SecureStorageService::removeListed() {
    auto names = co_await loadIndex();
    for (const auto &name : names) co_await platformDelete(name);
    co_await platformDelete(QString::fromLatin1(indexKey));
}

QCoro::Task<> SecureStorageService::finishPendingWipe() {
    // Another operation may have finished it while this one waited its turn.
    if (!wipePending()) co_return;
    co_await removeListed();
    setWipePending(false);
}

} // namespace corvanell
