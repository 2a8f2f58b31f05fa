/*
 * Passes on links from a SingleInstance through linkReceived, holding those that arrive while
 * nothing is connected, and picks a link out of the program's arguments. A listener should connect
 * first and then take the pending links, or one arriving in between would wait unseen.
 */
#include "core/platform/deep_link_source.h"

#include "core/platform/single_instance.h"

#include <QMetaMethod>
#include <utility>

namespace corvanell {

DeepLinkSource::DeepLinkSource(std::optional<QUrl> initial, QObject *parent)
    : QObject(parent), m_initial(std::move(initial)) {}

std::optional<QUrl> DeepLinkSource::linkFromArguments(const QStringList &arguments) {
    // The first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // QUrl lowers the scheme, so CORVANELL:x matches too.
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("corvanell")) return url;
    }
    return std::nullopt;
}

void DeepLinkSource::follow(SingleInstance &instance) {
    // Connected before the pending links are taken, so none slips in between.
    connect(&instance, &SingleInstance::linkReceived, this, &DeepLinkSource::deliver);
    for (const QUrl &link : instance.takePendingLinks()) deliver(link);
}

void DeepLinkSource::deliver(const QUrl &link) {
    if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinkSource::linkReceived)))
        Q_EMIT linkReceived(link);
    else
        m_pending << link;
}

QList<QUrl> DeepLinkSource::takePendingLinks() { return std::exchange(m_pending, {}); }

} // namespace corvanell
