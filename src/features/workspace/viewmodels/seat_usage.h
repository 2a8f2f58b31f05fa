#pragma once

#include "core/di/container.h"

#include <QObject>

namespace corvanell {

class WorkspaceNotifier;
class WorkspaceMembersNotifier;

// Seats: the workspace's limit (10 until it has loaded) and the number of
// members (0 until they have loaded).
class SeatUsage : public QObject {
    Q_OBJECT
public:
    SeatUsage(WorkspaceNotifier &workspace, WorkspaceMembersNotifier &members, QObject *parent = nullptr);
    qint64 total() const { return m_total; }
    qint64 used() const { return m_used; }

Q_SIGNALS:
    void changed();

private:
    void recompute();
    WorkspaceNotifier &m_workspace;
    WorkspaceMembersNotifier &m_members;
    qint64 m_total = 10;
    qint64 m_used = 0;
};

extern const Provider<SeatUsage> seatUsageProvider;

} // namespace corvanell
