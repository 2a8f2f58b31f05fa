#pragma once

#include "core/di/container.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Finds to-dos in what the user writes in a chat and keeps them as action
// items. This stand-in finds none; the action-item feature replaces the
// provider. Never throws.
class ChatActionItemDetector {
public:
    virtual ~ChatActionItemDetector() = default;
    virtual QCoro::Task<> handleUserTurn(QString agentName, QString sessionId, QString userText) {
        Q_UNUSED(agentName);
        Q_UNUSED(sessionId);
        Q_UNUSED(userText);
        co_return;
    }
};

inline const Provider<ChatActionItemDetector> chatActionItemDetectorProvider{
    "chatActionItemDetector", perUser, [](Ref &) { return std::make_unique<ChatActionItemDetector>(); }};

} // namespace corvanell
