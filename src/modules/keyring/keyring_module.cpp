// The keyring module: the platform's credential store through qtkeychain, on
// a thread of the module's own.
#include "core/storage/keyring_backend.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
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

// The one thread every qtkeychain job is created and finished on: its jobs
// share a queue of qtkeychain's own, tied to the thread that first used it
// (so a dedicated thread with an event loop, not the shared pool).
// Started with the first operation; stopped as the application object goes
// (so nothing of it runs while the process tears down) and started again,
// the same thread object, should an operation come after that.
class KeyringThread {
public:
    // An object living on the thread, the target of the operations.
    QObject *target() {
        QMutexLocker lock(&m_mutex);
        if (!m_thread) {
            // Never deleted: the thread may still be needed while statics go.
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("keyring"));
            m_target = new QObject;
            m_target->moveToThread(m_thread);
        }
        if (!m_thread->isRunning()) {
            m_thread->start();
            // Stopped as the application object goes, on its thread.
            if (QCoreApplication *app = QCoreApplication::instance())
                QObject::connect(app, &QObject::destroyed, &KeyringThread::stopShared);
        }
        return m_target;
    }

    static KeyringThread &shared() {
        static KeyringThread thread;
        return thread;
    }

private:
    static void stopShared() { shared().stop(); }
    void stop() {
        QThread *thread = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            thread = m_thread;
        }
        if (!thread) return;
        thread->quit();
        thread->wait();
    }

    QMutex m_mutex;
    QThread *m_thread = nullptr;
    QObject *m_target = nullptr;
};

class QtKeychainBackend final : public KeyringBackend {
public:
    void start(KeyringOperation operation, const QString &service, const QString &key, const QString &value,
               std::function<void(KeyringReply)> done) override {
        QMetaObject::invokeMethod(
            KeyringThread::shared().target(),
            [operation, service, key, value, done = std::move(done)]() mutable {
                run(operation, service, key, value, std::move(done));
            },
            Qt::QueuedConnection);
    }

private:
    // On the keyring thread.
    static void run(KeyringOperation operation, const QString &service, const QString &key, const QString &value,
                    std::function<void(KeyringReply)> done) {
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
        job->start();
    }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_keyring_module(int version) {
    static corvanell::QtKeychainBackend backend;
    return version == corvanell::kKeyringModuleVersion ? static_cast<corvanell::KeyringBackend *>(&backend) : nullptr;
}
