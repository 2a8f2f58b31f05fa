// The keyring module: the platform's credential store through qtkeychain.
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

class QtKeychainBackend final : public KeyringBackend {
public:
    void start(KeyringOperation operation, const QString &service, const QString &key, const QString &value,
               std::function<void(KeyringReply)> done) override {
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
            reply.status = statusOf(finished->error());
            if (reply.status == KeyringReply::Status::Ok) {
                if (operation == KeyringOperation::Read)
                    reply.text = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            } else {
                reply.detail = finished->errorString();
            }
            done(std::move(reply));
        });
        // The job finishes later on the event loop, never inside start().
        job->start();
    }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_keyring_module(int version) {
    static corvanell::QtKeychainBackend backend;
    return version == corvanell::kKeyringModuleVersion ? static_cast<corvanell::KeyringBackend *>(&backend) : nullptr;
}
