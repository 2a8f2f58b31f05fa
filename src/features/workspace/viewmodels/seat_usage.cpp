/*
 * Combines two notifiers, workspace and members, into one pair of seat numbers; a state change of
 * either one recomputes both.
 */
#include "features/workspace/viewmodels/seat_usage.h"

#include "features/workspace/viewmodels/workspace_members_notifier.h"
#include "features/workspace/viewmodels/workspace_notifier.h"

namespace corvanell {

const Provider<SeatUsage> seatUsageProvider{"seatUsage", perUser, [](Ref &ref) {
    return std::make_unique<SeatUsage>(ref.watch(workspaceProvider), ref.watch(workspaceMembersProvider));
}};

SeatUsage::SeatUsage(WorkspaceNotifier &workspace, WorkspaceMembersNotifier &members, QObject *parent)
    : QObject(parent), m_workspace(workspace), m_members(members) {
    connect(&workspace, &AsyncNotifierBase::stateChanged, this, &SeatUsage::recompute);
    connect(&members, &AsyncNotifierBase::stateChanged, this, &SeatUsage::recompute);
    recompute();
}

void SeatUsage::recompute() {
    // Each number falls back by itself: with four members loaded but no workspace yet, the result
    // is 4 used of 10.
    const qint64 total = m_workspace.state().value() ? m_workspace.state().value()->seatLimit : 10;
    const qint64 used = m_members.state().value() ? m_members.state().value()->size() : 0;
    // One signal covers both numbers, and none is sent when a state change leaves them equal, as
    // on entering a loading state.
    if (total == m_total && used == m_used) return;
    m_total = total;
    m_used = used;
    Q_EMIT changed();
}

} // namespace corvanell
