/*
 * Builds the local user's profile from the auth service's user and the name kept in the
 * preferences.
 */
#include "features/workspace/services/current_user.h"

#include "core/auth/mock_auth_service.h"
#include "core/storage/local_storage_service.h"

namespace corvanell {

UserProfile currentLocalUser(const AuthService &auth, const LocalStorageService &preferences) {
    // A missing preference becomes an empty string and so ends up like a blank one: the profile
    // keeps its own name.
    const QString name = preferences.getString(kUserNamePreference).value_or(QString()).trimmed();
    const UserProfile profile = auth.currentUser();
    return name.isEmpty() ? profile : profile.copyWith(name);
}

const Provider<UserProfile> currentUserProvider{"currentUser", perUser, [](Ref &ref) {
    return std::make_unique<UserProfile>(currentLocalUser(ref.read(authServiceProvider), ref.read(localStorageProvider)));
}};

} // namespace corvanell
