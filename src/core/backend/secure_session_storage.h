#pragma once

#include "core/backend/supabase_session_storage.h"
#include "core/di/container.h"

#include <QString>
#include <memory>

namespace corvanell {

class EarlySecureRead;

// Keeps the backend session in the secure store under "supabase.session.v1",
// unlisted so that the wipe on a user switch (which runs right after a
// sign-in) leaves it alone. The value holds the refresh token, the expiry and
// the user; the access token is never stored.
//
// Beside it, a marker file in the app's data folder ("session-stored", no
// secret in it) records whether a session is stored: "1" (one may be), "0"
// (none). With "0", `load` answers at once without opening the secure store,
// so a signed-out start never waits on the keyring (nor loads its client).
// `save` writes "1" before the secret and `clear` writes "0" only after the
// secret is gone, so a failure between the two never hides a stored session.
// Without a marker (an older installation, a wiped folder) `load` reads the
// secure store and records what it found.
class SecureSessionStorage final : public SupabaseSessionStorage {
public:
    static constexpr const char *kKey = "supabase.session.v1";
    static constexpr const char *kMarkerFile = "session-stored";

    // `dataFolder` empty: the app's data folder. `early`: a read of the
    // stored session begun before (`startEarlyRead`), which the first `load`
    // takes; a `save` or `clear` before it drops it unread.
    explicit SecureSessionStorage(QString dataFolder = {}, std::shared_ptr<EarlySecureRead> early = nullptr);
    QString markerPath() const;

    // Starts reading the stored session from the secure store now, on a
    // worker thread, unless the marker in `dataFolder` (empty: the app's data
    // folder) says none is stored (then nothing). Given to the storage, its
    // first `load` takes that answer: the keyring's round trips overlap the
    // rest of start-up.
    static std::shared_ptr<EarlySecureRead> startEarlyRead(const QString &dataFolder = {});

    QCoro::Task<std::optional<AuthSession>> load() override;
    QCoro::Task<> save(AuthSession session) override;
    QCoro::Task<> clear() override;

private:
    // The marker in `folder`: true "1", false "0", absent when there is none
    // or it cannot be read. Static: the operations may outlive the storage
    // object across their waits, and keep a copy of the folder instead.
    static std::optional<bool> readMarker(const QString &folder);
    static void writeMarker(const QString &folder, bool stored);

    QString m_folder;
    std::shared_ptr<EarlySecureRead> m_early;
};

// The app's session storage, in the app's data folder: the backend client's.
extern const Provider<SecureSessionStorage> secureSessionStorageProvider;

} // namespace corvanell
