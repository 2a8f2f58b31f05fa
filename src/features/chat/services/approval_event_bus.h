#pragma once

#include "core/di/container.h"
#include "features/chat/models/chat_session.h"

#include <QList>
#include <QObject>

namespace corvanell {

// Every tool call of every agent that waits for the user's approval, in order
// of arrival, for the screens that list them (the dashboard). Lives with the
// container and persists nothing.
class ApprovalEventBus : public QObject {
    Q_OBJECT
public:
    // Appends unless one with the same approval id is pending; publishes a
    // snapshot after a change only.
    void add(const PendingToolApproval &approval);
    // Removes the first pending approval with that id; publishes only when
    // one was removed.
    void resolve(const QString &approvalId);
    QList<PendingToolApproval> pending() const { return m_pending; }
    // Ends publishing.
    void dispose() { m_disposed = true; }

Q_SIGNALS:
    // The pending list after each change.
    void snapshot(const QList<corvanell::PendingToolApproval> &pending);

private:
    QList<PendingToolApproval> m_pending;
    bool m_disposed = false;
};

inline const Provider<ApprovalEventBus> approvalEventBusProvider{"approvalEventBus", perUser, [](Ref &ref) {
    auto bus = std::make_unique<ApprovalEventBus>();
    ref.onDispose([raw = bus.get()] { raw->dispose(); });
    return bus;
}};

// The pending approvals for a screen: the current list first, then each
// snapshot of the bus.
class PendingApprovals : public QObject {
    Q_OBJECT
public:
    explicit PendingApprovals(ApprovalEventBus &bus);
    const QList<PendingToolApproval> &current() const { return m_current; }

Q_SIGNALS:
    void changed();

private:
    QList<PendingToolApproval> m_current;
};

inline const Provider<PendingApprovals> pendingApprovalsProvider{"pendingApprovals", perUser, [](Ref &ref) {
    return std::make_unique<PendingApprovals>(ref.watch(approvalEventBusProvider));
}};

} // namespace corvanell
