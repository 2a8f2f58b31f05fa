#include "core/storage/secure_storage_service.h"

#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace corvanell {

namespace {
const AppLogger log("SecureStorage");

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <class J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <class J>
JobPtr<J> makeJob(const QString &key) {
    JobPtr<J> job(new J(QString::fromLatin1(SecureStorageService::serviceName)));
    job->setAutoDelete(false);
    // Never keep secrets in a clear-text settings file when no keyring is there.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

SecureStorageError toError(const QKeychain::Job &job) {
    const QString detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return {SecureStorageError::Kind::Unavailable,
                QStringLiteral("No secure credential store is available: a keyring service (the Secret "
                               "Service on D-Bus, e.g. gnome-keyring) must be running and unlocked (") +
                    detail + QStringLiteral(")")};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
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

template <class J>
QCoro::Task<> run(J *job) {
    job->start();
    // The job finishes later on the event loop, never inside start().
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Raw platform operations; they throw SecureStorageError and log nothing.
QCoro::Task<std::optional<QString>> platformRead(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw toError(*job);
    co_return job->textData();
}

QCoro::Task<> platformWrite(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) throw toError(*job);
}

QCoro::Task<> platformDelete(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound || job->error() == QKeychain::NoError) co_return;
    throw toError(*job);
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
        struct Unlock {
            SecureStorageService *self;
            ~Unlock() { self->unlockIndex(); }
        } unlock{this};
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
        struct Unlock {
            SecureStorageService *self;
            ~Unlock() { self->unlockIndex(); }
        } unlock{this};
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
        struct Unlock {
            SecureStorageService *self;
            ~Unlock() { self->unlockIndex(); }
        } unlock{this};
        auto names = co_await loadIndex();
        for (const auto &name : names) co_await platformDelete(name);
        co_await platformDelete(QString::fromLatin1(indexKey));
    } catch (const std::exception &e) {
        log.error(QStringLiteral("Failed to delete all"), e);
        throw;
    }
}

} // namespace corvanell
