#pragma once

#include "core/di/container.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanell {

// Every key of the preferences store is declared once, beside the code that
// stores it, as one user's data or the device's:
//   static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.agents.v1"));
// A user switch removes every declared per-user key (the session bootstrap
// reads `declaredUserKeys`); device keys (the last user's id, window and
// voice settings, migration flags) stay. Declarations run at static
// initialisation, so a key is declared wherever the code that stores it is
// linked in.
QString declareUserKey(QString key);
QString declareDeviceKey(QString key);

// The declared per-user keys, sorted.
QStringList declaredUserKeys();
// How a key was declared; nothing for an undeclared key.
std::optional<Scope> declaredKeyScope(const QString &key);

// Throws `UserScopeError` when a device-wide provider's factory is reading a
// per-user key (its instance would keep the previous user's value).
void checkUserKeyRead(const QString &key);

// Marks the reads made while it lives as live reads: a device-wide holder
// whose reader function reads a per-user key afresh at every use (the
// router's onboarding flag) may also call it while it is built.
class LiveUserKeyRead {
public:
    LiveUserKeyRead();
    ~LiveUserKeyRead();
    LiveUserKeyRead(const LiveUserKeyRead &) = delete;
    LiveUserKeyRead &operator=(const LiveUserKeyRead &) = delete;
};

} // namespace corvanell
