/*
 * Keeps unsent chat texts per agent and hands out a prefill once, signalling changes.
 */
#include "features/chat/viewmodels/chat_drafts.h"

namespace corvanell {

void ChatDraftsNotifier::setDraft(const QString &agentId, const QString &text) {
    if (!text.isEmpty()) {
        const auto it = m_drafts.constFind(agentId);
        if (it != m_drafts.constEnd() && *it == text) return;
        m_drafts.insert(agentId, text);
        Q_EMIT changed();
        return;
    }
    if (m_drafts.remove(agentId) > 0) Q_EMIT changed();
}

std::optional<QString> ChatPrefill::take() {
    if (!m_value || m_value->isEmpty()) return std::nullopt;
    std::optional<QString> out = std::move(m_value);
    // A moved-from optional still holds a value, so it is reset before listeners hear of the
    // change.
    m_value.reset();
    Q_EMIT changed();
    return out;
}

} // namespace corvanell
