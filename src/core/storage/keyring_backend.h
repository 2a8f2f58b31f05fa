#pragma once

// The interface between the secure store and the keyring module
// (corvanell_keyring.so), which holds the platform's credential-store client
// and the libraries it pulls in. Only Qt and the standard library here: the
// module builds against this header alone.

#include <QString>
#include <functional>

namespace corvanell {

// The answer to one keyring operation.
struct KeyringReply {
    enum class Status { Ok, NotFound, NoBackend, AccessDenied, Failed };
    Status status = Status::Failed;
    QString text;    // the secret, for a read that found one
    QString detail;  // the platform's error text for a failure
};

enum class KeyringOperation { Read, Write, Delete };

class KeyringBackend {
public:
    // Starts one operation on `key` of `service` (`value` for a write), never
    // keeping a secret outside the platform's store. Callable from any
    // thread: the operations run on the module's own thread, one after
    // another in the order they were started, so the platform's client (its
    // libraries loaded, its key exchange with the keyring) never takes time
    // from the caller's thread. `done` runs once, on the module's thread,
    // never inside start(); the caller takes the reply back to its own.
    virtual void start(KeyringOperation operation, const QString &service, const QString &key,
                       const QString &value, std::function<void(KeyringReply)> done) = 0;

protected:
    ~KeyringBackend() = default;  // the module's own instance, never deleted
};

inline constexpr int kKeyringModuleVersion = 2;
inline constexpr const char *kKeyringModuleName = "corvanell_keyring";
// extern "C" void *corvanell_keyring_module(int version): the module's
// KeyringBackend, or nullptr for another version.
inline constexpr const char *kKeyringModuleEntry = "corvanell_keyring_module";

} // namespace corvanell
