#pragma once

#include "core/storage/chat_database.h"
#include "features/agents/models/agent.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanell {

// One hit of the search across all chats: the stored message with its session,
// and the agent of that session (nothing when the session or the agent is gone).
struct ChatSearchResult {
    ChatSearchHit hit;
    std::optional<Agent> agent;
};

struct ChatSearchChanges {
    std::optional<QString> query;
    std::optional<bool> loading;
    std::optional<QList<ChatSearchResult>> results;
    std::optional<QString> error;
    bool clearError = false;  // wins over `error`
};

// The search screen's state; every change makes a new value.
struct ChatSearchState {
    QString query;  // as typed, not trimmed
    bool loading = false;
    QList<ChatSearchResult> results;  // newest message first
    std::optional<QString> error;

    ChatSearchState copyWith(const ChatSearchChanges &c) const {
        ChatSearchState next = *this;
        if (c.query) next.query = *c.query;
        if (c.loading) next.loading = *c.loading;
        if (c.results) next.results = *c.results;
        if (c.error) next.error = c.error;
        if (c.clearError) next.error.reset();
        return next;
    }
};

} // namespace corvanell
