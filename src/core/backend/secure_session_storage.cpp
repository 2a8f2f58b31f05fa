#include "core/backend/secure_session_storage.h"

#include "core/backend/supabase_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace corvanell {

namespace {

const QString kService = QString::fromUtf8("Corvanell");

class KeychainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Job>
QCoro::Task<std::unique_ptr<Job>> run(std::unique_ptr<Job> job) {
    job->setAutoDelete(false);
    job->setKey(QString::fromLatin1(SecureSessionStorage::kKey));
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return job;
}

} // namespace

QCoro::Task<std::optional<AuthSession>> SecureSessionStorage::load() {
    auto job = co_await run(std::make_unique<QKeychain::ReadPasswordJob>(kService));
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw KeychainError(("secure store read failed: " + job->errorString()).toStdString());
    const QJsonObject json = QJsonDocument::fromJson(job->textData().toUtf8()).object();
    AuthSession session;
    session.refreshToken = json.value(QString::fromUtf8("refresh_token")).toString();
    const QJsonValue expiry = json.value(QString::fromUtf8("expires_at_ms"));
    if (expiry.isDouble()) session.expiresAt = QDateTime::fromMSecsSinceEpoch(qint64(expiry.toDouble()));
    session.user = SupabaseClient::userFromJson(json.value(QString::fromUtf8("user")).toObject());
    if (session.refreshToken.isEmpty() || session.user.id.isEmpty()) co_return std::nullopt;
    co_return session;
}

QCoro::Task<> SecureSessionStorage::save(AuthSession session) {
    QJsonObject json;
    json.insert(QString::fromUtf8("refresh_token"), session.refreshToken);
    if (session.expiresAt.isValid())
        json.insert(QString::fromUtf8("expires_at_ms"), double(session.expiresAt.toMSecsSinceEpoch()));
    json.insert(QString::fromUtf8("user"), SupabaseClient::userToJson(session.user));
    auto job = std::make_unique<QKeychain::WritePasswordJob>(kService);
    job->setTextData(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    job = co_await run(std::move(job));
    if (job->error() != QKeychain::NoError)
        throw KeychainError(("secure store write failed: " + job->errorString()).toStdString());
}

QCoro::Task<> SecureSessionStorage::clear() {
    auto job = co_await run(std::make_unique<QKeychain::DeletePasswordJob>(kService));
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw KeychainError(("secure store delete failed: " + job->errorString()).toStdString());
}

} // namespace corvanell
