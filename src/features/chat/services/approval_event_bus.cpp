/*
 * Keeps the list of waiting approvals and sends the whole list, not the single change, to
 * listeners such as PendingApprovals.
 */
#include "features/chat/services/approval_event_bus.h"

namespace corvanell {

void ApprovalEventBus::add(const PendingToolApproval &approval) {
    for (const auto &p : m_pending)
        if (p.approvalId == approval.approvalId) return;
    m_pending.append(approval);
    if (!m_disposed) Q_EMIT snapshot(m_pending);
}

void ApprovalEventBus::resolve(const QString &approvalId) {
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].approvalId != approvalId) continue;
        m_pending.removeAt(i);
        if (!m_disposed) Q_EMIT snapshot(m_pending);
        return;
    }
}

// Copies the list first, because the signal reports later changes only and approvals already
// waiting would otherwise be absent until the next one.
PendingApprovals::PendingApprovals(ApprovalEventBus &bus) : m_current(bus.pending()) {
    connect(&bus, &ApprovalEventBus::snapshot, this, [this](const QList<PendingToolApproval> &pending) {
        m_current = pending;
        Q_EMIT changed();
    });
}

} // namespace corvanell
