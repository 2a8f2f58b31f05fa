#pragma once

#include "core/di/container.h"

#include <QHash>
#include <QString>

namespace corvanell {

// The composer's unsent text per agent, for the process's life, and a
// one-time text that the next chat screen puts into its composer.
class ChatScreenDrafts {
public:
    QString draftFor(const QString &agentId) const { return m_drafts.value(agentId); }
    // Keeps non-empty drafts, removes empty ones.
    void setDraft(const QString &agentId, const QString &text) {
        if (text.isEmpty()) m_drafts.remove(agentId);
        else m_drafts.insert(agentId, text);
    }
    void setPrefill(const QString &text) { m_prefill = text; }
    // The waiting prefill, once.
    QString takePrefill() { return std::exchange(m_prefill, QString()); }

private:
    QHash<QString, QString> m_drafts;
    QString m_prefill;
};

inline const Provider<ChatScreenDrafts> chatScreenDraftsProvider{
    "chatScreenDrafts", [](Ref &) { return std::make_unique<ChatScreenDrafts>(); }};

} // namespace corvanell
