#pragma once

#include "core/storage/stored_keys.h"
#include "core/auth/user_profile.h"
#include "core/di/container.h"

namespace corvanell {

class AuthService;
class LocalStorageService;

// The preference holding the name typed in the first-run wizard.
inline const QString kUserNamePreference = declareUserKey(QStringLiteral("user_name"));

// The fixed local profile, named after the "user_name" preference when that
// holds more than blanks (trimmed).
UserProfile currentLocalUser(const AuthService &auth, const LocalStorageService &preferences);

// Computed once, on first read, and kept for the life of the container: a
// name typed later shows after the next start.
extern const Provider<UserProfile> currentUserProvider;

} // namespace corvanell
