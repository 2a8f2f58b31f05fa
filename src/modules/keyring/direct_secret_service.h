#pragma once

// Direct reads and writes of the desktop's Secret Service (the
// freedesktop.org keyring interface gnome-keyring and KeePassXC speak), of
// items as qtkeychain stores them. It talks to the service over the session
// bus with Qt D-Bus and moves the secret over the service's encrypted
// transfer: a key exchange in the 1024-bit MODP group, the key derived with
// HKDF-SHA-256, the secret sent under AES-128-CBC. The same protocol
// libsecret speaks, with GMP's constant-time power and Nettle's AES instead
// of GIO, libsecret and libgcrypt, and an exponent of 256 bits rather than
// 1024 for this side of the exchange: a signed-in start reads its session,
// and stores the refreshed one, this way.
//
// A read answers only the plain cases: exactly one item of the service and
// key, unlocked, stored as text (found), or no item of them in any
// collection, locked or not (absent). A write stores a text item in the
// default collection, replacing the one of the same service and key, with
// the label and attributes qtkeychain gives it, only where that needs no
// prompt. A thread keeps the session of the encrypted transfer it opened
// for its later operations (one key exchange, as libsecret does), and opens
// a new one when the service has dropped it. Anything else (a locked item or collection, several items,
// another kind, no service, any failure) is "unsure", and the caller asks
// qtkeychain, which unlocks, prompts and reports as it always does.

#include <QString>

namespace corvanell {

struct SecretServiceRead {
    enum class Answer { Unsure, Found, Absent };
    Answer answer = Answer::Unsure;
    QString text;  // the secret, when found
};

enum class SecretServiceWrite { Unsure, Written };

// Blocking, over the calling thread's view of the session bus: called on the
// keyring module's own thread.
SecretServiceRead readFromSecretService(const QString &service, const QString &key);
SecretServiceWrite writeToSecretService(const QString &service, const QString &key, const QString &text);

// The object path of the session the calling thread keeps; empty when none.
QString keptSecretServiceSession();

} // namespace corvanell
