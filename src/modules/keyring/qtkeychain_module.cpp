// The keyring module's qtkeychain half, loaded by the keyring module only
// when an operation needs it (a removal, a read or write the direct Secret
// Service client is unsure of), so that a start reading its stored session
// and storing the refreshed one maps neither qtkeychain nor what it pulls in
// (libsecret, GIO, libgcrypt).
// Runs on the keyring module's thread.
#include "core/storage/keyring_backend.h"

#include <qt6keychain/keychain.h>

namespace corvanell {
namespace {

KeyringReply::Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return KeyringReply::Status::Ok;
    case QKeychain::EntryNotFound: return KeyringReply::Status::NotFound;
    case QKeychain::NoBackendAvailable: return KeyringReply::Status::NoBackend;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return KeyringReply::Status::AccessDenied;
    default: return KeyringReply::Status::Failed;
    }
}

} // namespace
} // namespace corvanell

// Starts one qtkeychain job on the calling thread (the keyring module's, with
// its event loop); `done` runs once, on that thread, when the job ends.
extern "C" Q_DECL_EXPORT void corvanell_qtkeychain_start(corvanell::KeyringOperation operation, const QString &service,
                                                         const QString &key, const QString &value,
                                                         std::function<void(corvanell::KeyringReply)> done) {
    using corvanell::KeyringOperation;
    using corvanell::KeyringReply;
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case KeyringOperation::Read: job = new QKeychain::ReadPasswordJob(service); break;
    case KeyringOperation::Write: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(value);
        job = write;
        break;
    }
    case KeyringOperation::Delete: job = new QKeychain::DeletePasswordJob(service); break;
    }
    // The job deletes itself once it has finished.
    job->setAutoDelete(true);
    // Never keep secrets in a clear-text settings file when no keyring is there.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [operation, done = std::move(done)](QKeychain::Job *finished) {
        KeyringReply reply;
        reply.status = corvanell::statusOf(finished->error());
        if (reply.status == KeyringReply::Status::Ok) {
            if (operation == KeyringOperation::Read)
                reply.text = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
        } else {
            reply.detail = finished->errorString();
        }
        done(std::move(reply));
    });
    job->start();
}
