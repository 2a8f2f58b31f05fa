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
    // keeping a secret outside the platform's store. `done` runs once, later,
    // on the calling thread's event loop, never inside start().
    virtual void start(KeyringOperation operation, const QString &service, const QString &key,
                       const QString &value, std::function<void(KeyringReply)> done) = 0;

protected:
    ~KeyringBackend() = default;  // the module's own instance, never deleted
};

inline constexpr int kKeyringModuleVersion = 1;
inline constexpr const char *kKeyringModuleName = "corvanell_keyring";
// extern "C" void *corvanell_keyring_module(int version): the module's
// KeyringBackend, or nullptr for another version.
inline constexpr const char *kKeyringModuleEntry = "corvanell_keyring_module";

} // namespace corvanell
