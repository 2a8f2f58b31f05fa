/*
 * Keeps the session as one JSON text in the secure store, with a small plain marker file that says
 * whether there is anything to read. A start without a session can then skip the store. A read
 * begun early may be handed to the constructor; load uses it up, while save and clear drop it. The
 * marker errs towards reading: only an explicit "0" prevents a lookup.
 */
#include "core/backend/secure_session_storage.h"

#include "core/storage/keyring_log.h"
#include "core/utils/ordered_json.h"

#include "core/backend/supabase_client.h"
#include "core/storage/private_files.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/logger.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvanell {

namespace {
const AppLogger secureSessionStorageLog(lcKeyring, "SessionStorage");
} // namespace

const Provider<SecureSessionStorage> secureSessionStorageProvider{
    "secureSessionStorage", [](Ref &) { return std::make_unique<SecureSessionStorage>(); }};

SecureSessionStorage::SecureSessionStorage(QString dataFolder, std::shared_ptr<EarlySecureRead> early)
    : m_folder(dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    : std::move(dataFolder)),
      m_early(std::move(early)) {}

namespace {
QString markerIn(const QString &folder) { return QDir(folder).filePath(QString::fromLatin1(SecureSessionStorage::kMarkerFile)); }
} // namespace

QString SecureSessionStorage::markerPath() const { return markerIn(m_folder); }

// Three answers: stored, not stored, and unknown for a missing, unreadable or unrecognised file.
// Callers compare with false, so unknown leads to a read of the store.
std::optional<bool> SecureSessionStorage::readMarker(const QString &folder) {
    QFile file(markerIn(folder));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray value = file.read(8).trimmed();
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

void SecureSessionStorage::writeMarker(const QString &folder, bool stored) {
    // Avoids rewriting an unchanged file. An unknown marker equals neither value, so it does get
    // written.
    if (readMarker(folder) == stored) return;
    // A marker that cannot be written leaves the one before it; the worst
    // that follows is a start that reads the secure store for nothing.
    if (!makePrivateFolder(folder)) {
        secureSessionStorageLog.warning(QStringLiteral("Could not record whether a session is stored: no folder ") + folder);
        return;
    }
    QSaveFile file(markerIn(folder));
    // The chain stops at the first failure and sets the permissions before writing. QSaveFile
    // replaces the old marker only on commit, so a failed write leaves it whole.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(stored ? "1\n" : "0\n") < 0 || !file.commit())
        secureSessionStorageLog.warning(QStringLiteral("Could not record whether a session is stored: ") + file.errorString());
}

std::shared_ptr<EarlySecureRead> SecureSessionStorage::startEarlyRead(const QString &dataFolder) {
    // The temporary object resolves an empty folder name to the default one, just as the later
    // instance will, so both look at the same marker.
    if (readMarker(SecureSessionStorage(dataFolder).m_folder) == false) return nullptr;
    return std::make_shared<EarlySecureRead>(QString::fromLatin1(kKey));
}

// The folder and the early read are taken into locals before the first suspension, so the rest of
// the coroutine does not touch the object.
QCoro::Task<std::optional<AuthSession>> SecureSessionStorage::load() {
    const QString folder = m_folder;
    std::shared_ptr<EarlySecureRead> early = std::move(m_early);
    if (readMarker(folder) == false) co_return std::nullopt;
    SecureStorageService store;
    const auto text = co_await store.read(QString::fromLatin1(kKey), std::move(early));
    // Brings the marker into line with what the store held. If the read throws, this is not
    // reached and the marker stays as it was.
    writeMarker(folder, text.has_value());
    if (!text) co_return std::nullopt;
    // Text that is not a JSON object gives an empty object, which then fails the check for a
    // refresh token and user id below.
    const QJsonObject json = QJsonDocument::fromJson(text->toUtf8()).object();
    AuthSession session;
    session.refreshToken = json.value(QLatin1String("refresh_token")).toString();
    const QJsonValue expiry = json.value(QLatin1String("expires_at_ms"));
    if (expiry.isDouble()) session.expiresAt = QDateTime::fromMSecsSinceEpoch(clampedInt64(expiry.toDouble()));
    session.user = SupabaseClient::userFromJson(json.value(QLatin1String("user")).toObject());
    if (session.refreshToken.isEmpty() || session.user.id.isEmpty()) co_return std::nullopt;
    co_return session;
}

QCoro::Task<> SecureSessionStorage::save(AuthSession session) {
    QJsonObject json;
    json.insert(QLatin1String("refresh_token"), session.refreshToken);
    // An invalid expiry is left out, and load then leaves expiresAt invalid too. Milliseconds of
    // present-day dates fit exactly in a double.
    if (session.expiresAt.isValid())
        json.insert(QLatin1String("expires_at_ms"), double(session.expiresAt.toMSecsSinceEpoch()));
    json.insert(QLatin1String("user"), SupabaseClient::userToJson(session.user));
    // Recorded before the secret: a failure in between leaves a start that
    // looks in the secure store, never one that skips a stored session.
    writeMarker(m_folder, true);
    // A read begun before this save could still hold the previous session, so a later load must
    // not use it.
    m_early.reset();
    SecureStorageService store;
    // Unlisted: the wipe on a user switch, which runs right after a sign-in,
    // must not take the new session with it.
    co_await store.write(QString::fromLatin1(kKey),
                         QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)),
                         SecureListing::Unlisted);
}

QCoro::Task<> SecureSessionStorage::clear() {
    const QString folder = m_folder;
    m_early.reset();
    SecureStorageService store;
    co_await store.remove(QString::fromLatin1(kKey));
    // Written only after the removal has succeeded. If that throws, the marker does not claim the
    // store is empty while the session may still be there.
    writeMarker(folder, false);
}

} // namespace corvanell
