#include "app/view_network_policy.h"

#include "core/utils/logger.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

namespace corvanell {

namespace {

const AppLogger viewNetworkPolicyLog("Views");
constexpr qsizetype kKeptRefusals = 100;

QMutex &refusalsMutex() {
    static QMutex mutex;
    return mutex;
}
QStringList &refusals() {
    static QStringList list;
    return list;
}

void noteRefused(const QUrl &url) {
    {
        QMutexLocker lock(&refusalsMutex());
        refusals().append(url.toString());
        if (refusals().size() > kKeptRefusals) refusals().removeFirst();
    }
    // The scheme and host only: the rest of an address may carry what a
    // reply tried to send out.
    viewNetworkPolicyLog.warning(QStringLiteral("Refused a view's request to ") + url.scheme() + QStringLiteral("://") + url.host());
}

// A reply that has failed before it started: nothing is sent or read.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(ContentAccessDenied, QStringLiteral("Views fetch nothing from the network"));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
        // The caller connects after the request returns: tell it on the next turn.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT errorOccurred(ContentAccessDenied);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

class RefusingNetworkAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override {
        const QString scheme = request.url().scheme().toLower();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("qrc"))
            return QNetworkAccessManager::createRequest(operation, request, outgoingData);
        noteRefused(request.url());
        return new RefusedReply(operation, request, this);
    }
};

// Stateless and never destroyed: an engine's image thread may ask it for a
// manager at any time while the engine lives.
class RefusingFactory final : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override { return new RefusingNetworkAccessManager(parent); }
};

} // namespace

void refuseViewNetworkAccess(QQmlEngine &engine) {
    static RefusingFactory *const factory = new RefusingFactory;
    engine.setNetworkAccessManagerFactory(factory);
}

QStringList refusedViewFetches() {
    QMutexLocker lock(&refusalsMutex());
    return refusals();
}

} // namespace corvanell
