// The keyring module: the platform's credential store, on a thread of the
// module's own. A read or a write goes to the Secret Service directly first
// (direct_secret_service.h); what that is unsure of, and every removal, goes
// to qtkeychain, in a module of its own beside this one
// (qtkeychain_module.cpp), loaded the first time it is needed.
#include "core/storage/keyring_backend.h"
#include "modules/keyring/direct_secret_service.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QThread>
#include <dlfcn.h>

namespace corvanell {
namespace {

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

using QtKeychainStart = void (*)(KeyringOperation, const QString &, const QString &, const QString &,
                                 std::function<void(KeyringReply)>);

// The qtkeychain module beside this one, loaded once, on the keyring thread;
// never unloaded. Its error text when it cannot be loaded.
QtKeychainStart qtkeychain(QString *error) {
    static QString failure;
    static const QtKeychainStart start = [] () -> QtKeychainStart {
        Dl_info self{};
        if (!dladdr(reinterpret_cast<void *>(&qtkeychain), &self) || !self.dli_fname) {
            failure = QStringLiteral("this module's own file is not known");
            return nullptr;
        }
        QLibrary library(QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() +
                         QStringLiteral("/corvanell_qtkeychain.so"));
        auto entry = reinterpret_cast<QtKeychainStart>(library.resolve("corvanell_qtkeychain_start"));
        if (!entry) failure = library.errorString();
        return entry;
    }();
    if (!start && error) *error = failure;
    return start;
}

// Whether qtkeychain keeps its secrets in the Secret Service here, so that a
// direct read finds what it wrote and it finds what a direct write stored:
// everywhere but in a KDE session, where it uses KWallet.
bool usesSecretServiceDirectly() {
    static const bool direct = !qEnvironmentVariableIsSet("KDE_SESSION_VERSION") &&
                               !qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive);
    return direct;
}

class KeyringModuleBackend final : public KeyringBackend {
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
    // qtkeychain jobs started and not yet finished; on the keyring thread.
    static inline int s_jobsInFlight = 0;

    // On the keyring thread. Operations keep the order they were started in:
    // qtkeychain runs its jobs one after another, and a direct read or
    // write, which is done at once, is taken only when none of them is still
    // running (a read started right after a write reads the written value; a
    // write started right after another one is the one that stays).
    static void run(KeyringOperation operation, const QString &service, const QString &key, const QString &value,
                    std::function<void(KeyringReply)> done) {
        const bool directFirst = s_jobsInFlight == 0 && usesSecretServiceDirectly();
        if (operation == KeyringOperation::Write && directFirst &&
            writeToSecretService(service, key, value) == SecretServiceWrite::Written) {
            done(KeyringReply{KeyringReply::Status::Ok, QString(), QString()});
            return;
        }
        if (operation == KeyringOperation::Read && directFirst) {
            SecretServiceRead direct = readFromSecretService(service, key);
            if (direct.answer == SecretServiceRead::Answer::Found) {
                done(KeyringReply{KeyringReply::Status::Ok, std::move(direct.text), QString()});
                return;
            }
            if (direct.answer == SecretServiceRead::Answer::Absent) {
                done(KeyringReply{KeyringReply::Status::NotFound, QString(), QString()});
                return;
            }
        }
        QString error;
        if (QtKeychainStart start = qtkeychain(&error)) {
            ++s_jobsInFlight;
            start(operation, service, key, value, [done = std::move(done)](KeyringReply reply) {
                --s_jobsInFlight;
                done(std::move(reply));
            });
            return;
        }
        done(KeyringReply{KeyringReply::Status::NoBackend, QString(),
                          QStringLiteral("the keyring's qtkeychain module could not be loaded: ") + error});
    }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_keyring_module(int version) {
    static corvanell::KeyringModuleBackend backend;
    return version == corvanell::kKeyringModuleVersion ? static_cast<corvanell::KeyringBackend *>(&backend) : nullptr;
}
