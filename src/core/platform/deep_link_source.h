#pragma once

#include "core/di/container.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvanell {

class SingleInstance;

// Where the app's links come from: the one that started the process (from
// its arguments) and those that arrive while it runs (forwarded by a second
// process through SingleInstance, or delivered by start-up).
class DeepLinkSource : public QObject {
    Q_OBJECT
public:
    explicit DeepLinkSource(std::optional<QUrl> initial = std::nullopt, QObject *parent = nullptr);

    // The first "corvanell:" argument, if any.
    static std::optional<QUrl> linkFromArguments(const QStringList &arguments);

    std::optional<QUrl> initialLink() const { return m_initial; }

    // Follows the links a running instance receives from later processes,
    // including any that arrived before this call.
    void follow(SingleInstance &instance);

    // Links delivered while nothing listened to `linkReceived` (start-up
    // forwards them before the handler exists), oldest first. Taking them
    // empties the list.
    QList<QUrl> takePendingLinks();

public Q_SLOTS:
    // Emits `linkReceived`, or keeps the link for `takePendingLinks` while
    // nothing listens.
    void deliver(const QUrl &link);

Q_SIGNALS:
    void linkReceived(const QUrl &link);

private:
    std::optional<QUrl> m_initial;
    QList<QUrl> m_pending;
};

// Built from the process arguments. Start-up connects it to its
// SingleInstance with `follow`.
inline const Provider<DeepLinkSource> deepLinkSourceProvider{"deepLinkSource", [](Ref &) {
    return std::make_unique<DeepLinkSource>(DeepLinkSource::linkFromArguments(QCoreApplication::arguments()));
}};

} // namespace corvanell
