#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace corvanell {

// A failure of the platform's secure credential store. The text says what
// went wrong, and when no keyring is reachable, what is missing.
class SecureStorageError : public std::runtime_error {
public:
    enum class Kind { Unavailable, AccessDenied, Other };
    SecureStorageError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One read of the secure store started ahead of its first use (the stored
// session, at start-up): the keyring module is loaded and the read started on
// the shared thread pool, so the starting thread gives nothing to either.
// `SecureStorageService::read` of the same key, given this object, takes its
// answer (a failure included) once; later reads ask the store again. The
// holder drops it before writing or removing the key, so no read sees a value
// the early read found before that change.
class EarlySecureRead {
public:
    explicit EarlySecureRead(QString key);  // starts the read; callable from any thread
    ~EarlySecureRead();
    EarlySecureRead(const EarlySecureRead &) = delete;
    EarlySecureRead &operator=(const EarlySecureRead &) = delete;
    const QString &key() const { return m_key; }

private:
    friend class SecureStorageService;
    struct Started;
    QString m_key;
    std::unique_ptr<Started> m_started;  // gone once a read took it
};

// Whether `deleteAll` removes a key: listed keys are erased on a user switch or
// sign-out; unlisted ones (the session's own refresh token) survive it.
enum class SecureListing { Listed, Unlisted };

// The one gateway to the operating system's secure credential store (the
// Secret Service on Linux, the credential store on Windows, the keychain on
// macOS), service name "Corvanell". Secrets are never written anywhere else:
// when no keyring is reachable every operation fails with SecureStorageError;
// there is no clear-text fallback.
//
// The platform stores cannot list their entries, so the service keeps the
// names of the listed keys it wrote in an entry of its own ("corvanell.key_index")
// and `deleteAll` removes exactly those.
//
// A `deleteAll` that fails (the keyring locked or unreachable) stays pending
// on this device: a marker file in the app's data folder
// ("keyring-wipe-pending", no secret in it) is written before the first
// deletion and removed once all are done. While it is there, every read and
// every listed write first finishes the wipe, and fails with it when it still
// cannot run: no secret of a signed-out user is read for the next one.
//
// Every failure is logged ("Failed to read key: <key>" ...) with the error and
// then rethrown; a key that is not set reads as absent without a log line.
//
// The platform's client lives in the keyring module (corvanell_keyring.so),
// loaded at the first operation, never at construction: a start that reads
// no secret maps none of its libraries. Without the module every operation
// fails as `Unavailable`, like a missing keyring.
class SecureStorageService : public QObject {
    Q_OBJECT
public:
    // The keyring service every entry is filed under: "Corvanell", or
    // $CORVANELL_KEYRING_SERVICE when set (each test process takes its own,
    // so processes running side by side never share the key index).
    static QString serviceName();
    static constexpr const char *indexKey = "corvanell.key_index";
    static constexpr const char *kWipePendingFile = "keyring-wipe-pending";

    explicit SecureStorageService(QObject *parent = nullptr);
    ~SecureStorageService() override;

    // With `early` for the same key and not yet taken, its answer instead of
    // a new request.
    QCoro::Task<std::optional<QString>> read(QString key, std::shared_ptr<EarlySecureRead> early = nullptr);
    // Coroutines of this process waiting for a keyring reply right now. A
    // test that ends with one waiting would leave its frame behind (the
    // reply is delivered on the event loop): the tests' main waits for none.
    static int waitingOperations();
    // Replaces an existing value.
    QCoro::Task<> write(QString key, QString value, SecureListing listing = SecureListing::Listed);
    // Removing a missing key is no failure.
    QCoro::Task<> remove(QString key);
    // Removes every listed key this service wrote; on failure the wipe stays
    // pending (see above).
    QCoro::Task<> deleteAll();
    // Whether a wipe that failed is still to be finished on this device.
    static bool wipePending();

Q_SIGNALS:
    void indexReleased();

private:
    // Waits for the index and takes it; an IndexLock gives it back. First
    // come, first served: writes and removals run in the order they were
    // asked for, so a removal asked before a write never lands after it.
    QCoro::Task<> lockIndex();
    void unlockIndex();
    struct IndexLock {
        SecureStorageService *self;
        ~IndexLock() { self->unlockIndex(); }
    };
    QCoro::Task<QSet<QString>> loadIndex();
    QCoro::Task<> storeIndex(QSet<QString> names);
    // Under the index lock: removes the listed keys and the index.
    QCoro::Task<> removeListed();
    // Under the index lock: the pending wipe, when there is one.
    QCoro::Task<> finishPendingWipe();

    quint64 m_nextTicket = 0;  // the next caller's place in the line
    quint64 m_serving = 0;     // the place whose turn it is
};

inline const Provider<SecureStorageService> secureStorageProvider{"secureStorage", [](Ref &) {
    return std::make_unique<SecureStorageService>();
}};

} // namespace corvanell
