#include "core/backend/secure_session_storage.h"

#include "core/utils/ordered_json.h"

#include "core/backend/supabase_client.h"
#include "core/storage/secure_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvanell {

QCoro::Task<std::optional<AuthSession>> SecureSessionStorage::load() {
    SecureStorageService store;
    const auto text = co_await store.read(QString::fromLatin1(kKey));
    if (!text) co_return std::nullopt;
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
    if (session.expiresAt.isValid())
        json.insert(QLatin1String("expires_at_ms"), double(session.expiresAt.toMSecsSinceEpoch()));
    json.insert(QLatin1String("user"), SupabaseClient::userToJson(session.user));
    SecureStorageService store;
    // Unlisted: the wipe on a user switch, which runs right after a sign-in,
    // must not take the new session with it.
    co_await store.write(QString::fromLatin1(kKey),
                         QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)),
                         SecureListing::Unlisted);
}

QCoro::Task<> SecureSessionStorage::clear() {
    SecureStorageService store;
    co_await store.remove(QString::fromLatin1(kKey));
}

} // namespace corvanell
