#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QString>
#include <optional>

namespace corvanell {

// What the memory screen keeps while it is closed: the chosen agent, the
// History tab's search text (one for all agents), and whether a history
// backfill or a user-model refresh runs (one each for the whole app).
class MemoryScreenState : public QObject {
    Q_OBJECT
public:
    std::optional<QString> selectedAgentId;
    QString historyQuery;
    bool backfillRunning = false;
    bool userModelRefreshing = false;

    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

inline const Provider<MemoryScreenState> memoryScreenStateProvider{
    "memoryScreenState", perUser, [](Ref &) { return std::make_unique<MemoryScreenState>(); }};

} // namespace corvanell
