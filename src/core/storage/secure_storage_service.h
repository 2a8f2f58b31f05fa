#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QSet>
#include <QString>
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

    explicit SecureStorageService(QObject *parent = nullptr);
    ~SecureStorageService() override;

    QCoro::Task<std::optional<QString>> read(QString key);
    // Starts reading `key` now, the keyring module loaded on a worker thread,
    // so that a read needed soon (the stored session, at start-up) finds its
    // answer ready or on its way. The next read of `key` takes that answer
    // (a failure included) instead of asking again; a write or removal of
    // `key` drops it unread. Callable from any thread.
    static void prefetch(const QString &key);
    // Coroutines of this process waiting for a keyring reply right now. A
    // test that ends with one waiting would leave its frame behind (the
    // reply is delivered on the event loop): the tests' main waits for none.
    static int waitingOperations();
    // Replaces an existing value.
    QCoro::Task<> write(QString key, QString value, SecureListing listing = SecureListing::Listed);
    // Removing a missing key is no failure.
    QCoro::Task<> remove(QString key);
    // Removes every listed key this service wrote.
    QCoro::Task<> deleteAll();

Q_SIGNALS:
    void indexReleased();

private:
    // Waits for the index and takes it; an IndexLock gives it back.
    QCoro::Task<> lockIndex();
    void unlockIndex();
    struct IndexLock {
        SecureStorageService *self;
        ~IndexLock() { self->unlockIndex(); }
    };
    QCoro::Task<QSet<QString>> loadIndex();
    QCoro::Task<> storeIndex(QSet<QString> names);

    bool m_indexBusy = false;
};

inline const Provider<SecureStorageService> secureStorageProvider{"secureStorage", [](Ref &) {
    return std::make_unique<SecureStorageService>();
}};

} // namespace corvanell
