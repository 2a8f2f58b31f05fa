#include "features/chat/services/after_turn_hooks.h"

#include "core/utils/detach.h"
#include "core/utils/json_plain_text.h"
#include "core/utils/logger.h"
#include "features/briefings/services/chat_action_item_detector.h"
#include "features/integrations/services/mcp_server_meta_executor.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/memory/viewmodels/agent_self_memory_notifier.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/self_notes_updater.h"
#include "features/memory/services/session_search_service.h"
#include "features/skills/models/custom_skill.h"
#include "features/skills/services/episodic_skill_service.h"
#include "features/skills/services/skill_correction_detector.h"
#include "features/skills/services/skill_tool_executor.h"
#include "features/skills/viewmodels/custom_skill_list_notifier.h"

#include <QPointer>
#include <algorithm>

namespace corvanell {

namespace {
const AppLogger log("TurnHooks");

QString briefly(const QString &text) {
    if (text.size() <= 500) return text;
    return text.left(499) + QStringLiteral("…");
}

bool indexingOn(Container &container, const QString &agentId) {
    return !container.read(memoryPrivacyProvider).state().isIndexingDisabled(agentId);
}

// Proposes new self-notes from the conversation and stores them; the cached
// notes are read afresh afterwards. Failures leave the notes as they were.
QCoro::Task<> updateSelfNotes(QPointer<Container> container, QString agentId, QList<Message> conversation) {
    try {
        // A failed reply shown in the chat is no part of what the agent said.
        conversation.removeIf([](const Message &m) { return m.failed; });
        if (!container || conversation.isEmpty()) co_return;
        auto repo = container->hold(agentSelfMemoryRepositoryProvider);
        auto updater = container->hold(selfNotesUpdaterProvider);
        const auto stored = co_await repo->getMemory(agentId);
        const AgentSelfMemory current = stored.value_or(AgentSelfMemory{agentId, {}, std::nullopt});
        const auto proposed = co_await updater->proposeUpdates(current, std::move(conversation));
        if (!proposed) co_return;
        co_await repo->saveMemory(*proposed);
        if (container) container->invalidate(agentSelfMemoryProvider, agentId);
    } catch (...) {
        // Self-notes are a best effort after the reply: the turn is already done.
    }
}

// A learned procedure is worth proposing after a tool turn that ended by
// itself with two or more calls, none failed, and text on both sides.
bool learnsProcedure(Container &container, const FinishedTurn &turn) {
    if (!turn.tools || turn.tools->stopReason != LlmStopReason::endTurn || turn.tools->calls.size() < 2) return false;
    if (turn.userText.trimmed().isEmpty() || turn.reply.content.trimmed().isEmpty()) return false;
    const auto &calls = turn.tools->calls;
    if (std::any_of(calls.begin(), calls.end(),
                    [](const ResolvedToolCall &c) { return c.result.kind == ToolResultKind::error; }))
        return false;
    return indexingOn(container, turn.agent.id);
}

} // namespace

void TurnHooks::onUserMessage(QString name, StartedTurnHook hook) {
    m_userMessage.append({std::move(name), std::move(hook)});
}

void TurnHooks::afterTurn(QString name, AfterTurnHook hook) { m_afterTurn.append({std::move(name), std::move(hook)}); }

void TurnHooks::addToolSource(QString name, TurnToolSource source) {
    m_toolSources.append({std::move(name), std::move(source)});
}

void TurnHooks::runUserMessage(Container &container, const StartedTurn &turn) const {
    for (const auto &hook : m_userMessage) {
        try {
            hook.run(container, turn);
        } catch (...) {
            log.error(QStringLiteral("a user-message hook failed: ") + hook.name, currentExceptionText());
        }
    }
}

void TurnHooks::runAfterTurn(Container &container, const FinishedTurn &turn) const {
    for (const auto &hook : m_afterTurn) {
        try {
            hook.run(container, turn);
        } catch (...) {
            log.error(QStringLiteral("an after-turn hook failed: ") + hook.name, currentExceptionText());
        }
    }
}

AgentToolRegistry TurnHooks::toolsFor(Container &container, const AgentToolRegistry &base, const Agent &agent) const {
    QList<ToolExecutorPtr> extras;
    for (const auto &source : m_toolSources) extras.append(source.run(container, agent));
    return extras.isEmpty() ? base : base.withExtra(extras);
}

void addBuiltInTurnHooks(TurnHooks &hooks) {
    // --- on the stored user message (none awaited) ---
    hooks.onUserMessage(QStringLiteral("skillCorrection"), [](Container &c, const StartedTurn &turn) {
        if (!turn.previousReply || turn.previousReply->injectedSkillIds.isEmpty()) return;
        detach(c.hold(skillCorrectionDetectorProvider)
                   ->handleUserTurn(turn.agent.id, *turn.previousReply, turn.userMessage.content),
               "ChatNotifier");
    });
    hooks.onUserMessage(QStringLiteral("actionItems"), [](Container &c, const StartedTurn &turn) {
        detach(c.hold(chatActionItemDetectorProvider)
                   ->handleUserTurn(turn.agent.name, turn.sessionId, turn.userMessage.content),
               "ChatNotifier");
    });
    hooks.onUserMessage(QStringLiteral("indexUserTurn"), [](Container &c, const StartedTurn &turn) {
        if (!indexingOn(c, turn.agent.id)) return;
        const Message &m = turn.userMessage;
        detach(c.hold(sessionSearchServiceProvider)->indexTurn(turn.agent.id, m.content, QStringLiteral("user"),
                                                               m.timestamp, m.id),
               "ChatNotifier");
    });

    // --- after the finished turn ---
    hooks.afterTurn(QStringLiteral("indexReply"), [](Container &c, const FinishedTurn &turn) {
        const Message &reply = turn.reply;
        if (reply.content.trimmed().isEmpty() || !indexingOn(c, turn.agent.id)) return;
        detach(c.hold(sessionSearchServiceProvider)
                   ->indexTurn(turn.agent.id, reply.content, QStringLiteral("agent"), reply.timestamp, reply.id),
               "ChatNotifier");
    });
    hooks.afterTurn(QStringLiteral("selfNotes"), [](Container &c, const FinishedTurn &turn) {
        detach(updateSelfNotes(&c, turn.agent.id, turn.conversation), "ChatNotifier", Swallow::Silently);
    });
    hooks.afterTurn(QStringLiteral("learnedProcedure"), [](Container &c, const FinishedTurn &turn) {
        if (!learnsProcedure(c, turn)) return;
        AutoGenerateRequest request{turn.userText, turn.reply.content, {}};
        for (const auto &call : turn.tools->calls) {
            if (call.toolName.trimmed().isEmpty()) continue;
            request.toolCalls.append({call.toolName.left(100), briefly(jsonPlainText(call.input)), briefly(call.result.text)});
        }
        detach(c.hold(episodicSkillServiceProvider)->autoGenerate(turn.agent.id, request), "ChatNotifier");
    });
    hooks.afterTurn(QStringLiteral("usage"), [](Container &c, const FinishedTurn &turn) {
        // Without counts from the service, one token per four characters.
        c.read(analyticsServiceProvider)
            .recordMessage(turn.agent.id, turn.reportedTokens ? *turn.reportedTokens
                                                              : TurnTokens{turn.userText.size() / 4,
                                                                           turn.reply.content.size() / 4});
    });

    // --- tools ---
    hooks.addToolSource(QStringLiteral("customSkills"), [](Container &c, const Agent &agent) {
        // Read without waiting: while the list loads, no skill tool this turn.
        QList<ToolExecutorPtr> out;
        const QList<CustomSkill> *skills = c.read(customSkillListProvider).state().value();
        if (!skills) return out;
        const AgentToolRegistry &builtIn = c.read(agentToolRegistryProvider);
        for (const auto &skillId : agent.installedSkills) {
            for (const auto &skill : *skills) {
                if (skill.id != skillId) continue;
                out.append(std::make_shared<SkillToolExecutor>(skill, builtIn));
                break;
            }
        }
        return out;
    });
    // One tool per connected MCP server.
    hooks.addToolSource(QStringLiteral("mcpServers"),
                        [](Container &c, const Agent &) { return buildMcpToolExecutors(c); });
}

const Provider<TurnHooks> turnHooksProvider{"turnHooks", [](Ref &) {
    auto hooks = std::make_unique<TurnHooks>();
    addBuiltInTurnHooks(*hooks);
    return hooks;
}};

} // namespace corvanell
