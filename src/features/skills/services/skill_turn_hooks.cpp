/*
 * Registers what skills contribute to a chat turn. The two prompt sources are coroutines that
 * return a PromptPart, a closure which later writes its captured data into SystemPromptInputs. The
 * user-message and proposal hooks hand the ids of skills injected into a reply to the correction
 * detector, and the after-turn hook sends a qualifying tool turn to the episodic skill service.
 * That work is detached, so the turn doesn't wait for its result. The tool source wraps the
 * agent's installed custom skills as executors.
 */
#include "features/skills/services/skill_turn_hooks.h"

#include "core/utils/detach.h"
#include "core/utils/json_plain_text.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/services/chat_notifier.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/session_search_service.h"
#include "features/skills/models/agent_skill.h"
#include "features/skills/models/custom_skill.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"
#include "features/skills/services/agent_skill_prompt_entries.h"
#include "features/skills/services/episodic_skill_service.h"
#include "features/skills/services/skill_correction_detector.h"
#include "features/skills/services/skill_tool_executor.h"
#include "features/skills/viewmodels/custom_skill_list_notifier.h"

#include <algorithm>

namespace corvanell {

namespace {

QString briefly(const QString &text) {
    // The result never exceeds 500 characters: a text of 500 passes unchanged, while one of 501
    // becomes its first 499 plus the ellipsis.
    if (text.size() <= 500) return text;
    return text.left(499) + QStringLiteral("…");
}

// --- prompt sources ---

QCoro::Task<PromptPart> grantedSkills(QPointer<Container> container, PromptQuery query) {
    if (!container) co_return PromptPart{};
    const QStringList granted = container->read(agentSkillGrantsProvider, query.agent.id).skillIds();
    const QList<AgentSkill> registry = container->read(agentSkillRegistryProvider).skills();
    const QList<AgentSkillPromptEntry> entries = agentSkillPromptEntries(granted, registry, query.userText);
    // The entries are captured by value because the part runs after this coroutine's locals are
    // gone.
    PromptPart part = [entries](SystemPromptInputs &in) { in.skills = entries; };
    co_return part;
}

QCoro::Task<PromptPart> learnedProcedures(QPointer<Container> container, PromptQuery query) {
    if (!container || query.transactional || !shouldRetrieveSession(query.userText)) co_return PromptPart{};
    // The held pointer keeps the service alive while the search is suspended; the container isn't
    // used again after this.
    auto procedures = container->hold(episodicSkillServiceProvider);
    const QList<SkillHit> hits = co_await procedures->search(query.agent.id, query.userText);
    QStringList texts;
    QStringList ids;
    for (const auto &hit : hits) {
        texts << hit.skill.contentMd;
        ids << hit.skill.id;
    }
    // Both lists were filled in the same loop, so the text and the id at one index belong to the
    // same procedure.
    PromptPart part = [texts, ids](SystemPromptInputs &in) {
        in.procedures = texts;
        in.procedureIds = ids;
    };
    co_return part;
}

// --- hooks ---

// A learned procedure is worth proposing after a tool turn that ended by
// itself with two or more calls, none failed, and text on both sides.
bool learnsProcedure(Container &container, const FinishedTurn &turn) {
    if (!turn.tools || turn.tools->stopReason != LlmStopReason::endTurn || turn.tools->calls.size() < 2) return false;
    if (turn.userText.trimmed().isEmpty() || turn.reply.content.trimmed().isEmpty()) return false;
    const auto &calls = turn.tools->calls;
    if (std::any_of(calls.begin(), calls.end(),
                    [](const ResolvedToolCall &c) { return c.result.kind == ToolResultKind::error; }))
        return false;
    // The agent's privacy setting has the last word: with indexing disabled, even a qualifying
    // turn isn't learned from.
    return !container.read(memoryPrivacyProvider).state().isIndexingDisabled(turn.agent.id);
}

ExplicitSkillSignal signalOf(ProposalDecision decision) {
    switch (decision) {
    case ProposalDecision::confirm:
        return ExplicitSkillSignal::confirmedAsIs;
    case ProposalDecision::modify:
        return ExplicitSkillSignal::modified;
    case ProposalDecision::decline:
        break;
    }
    return ExplicitSkillSignal::declined;
}

} // namespace

void addSkillTurnHooks(TurnHooks &hooks) {
    hooks.addPromptSource(QStringLiteral("grantedSkills"), grantedSkills);
    hooks.addPromptSource(QStringLiteral("learnedProcedures"), learnedProcedures);

    hooks.onUserMessage(QStringLiteral("skillCorrection"), [](Container &c, const StartedTurn &turn) {
        // A first message, or one after a reply that used no skills, has nothing to correct, so
        // the detector isn't started.
        if (!turn.previousReply || turn.previousReply->injectedSkillIds.isEmpty()) return;
        detach(c.hold(skillCorrectionDetectorProvider)
                   ->handleUserTurn(turn.agent.id, *turn.previousReply, turn.userMessage.content),
               "ChatNotifier");
    });
    hooks.onProposalResolved(QStringLiteral("skillCorrection"), [](Container &c, const ResolvedProposal &proposal) {
        detach(c.hold(skillCorrectionDetectorProvider)
                   ->applyExplicitSignal(proposal.agentId, signalOf(proposal.decision), proposal.injectedSkillIds),
               "ChatNotifier");
    });
    hooks.afterTurn(QStringLiteral("learnedProcedure"), [](Container &c, const FinishedTurn &turn) {
        if (!learnsProcedure(c, turn)) return;
        AutoGenerateRequest request{turn.userText, turn.reply.content, {}};
        // Calls with a blank tool name are left out here, after `learnsProcedure` has counted
        // them, so a turn of two calls can give a request with fewer.
        for (const auto &call : turn.tools->calls) {
            if (call.toolName.trimmed().isEmpty()) continue;
            // Names are cut at 100 characters without an ellipsis; input and result go through
            // `briefly` and its limit of 500.
            request.toolCalls.append({call.toolName.left(100), briefly(jsonPlainText(call.input)), briefly(call.result.text)});
        }
        detach(c.hold(episodicSkillServiceProvider)->autoGenerate(turn.agent.id, request), "ChatNotifier");
    });

    hooks.addToolSource(QStringLiteral("customSkills"), [](Container &c, const Agent &agent) {
        // Read without waiting: while the list loads, no skill tool this turn.
        QList<ToolExecutorPtr> out;
        const QList<CustomSkill> *skills = c.read(customSkillListProvider).state().value();
        if (!skills) return out;
        const AgentToolRegistry &builtIn = c.read(agentToolRegistryProvider);
        // The tools follow the order of the agent's installed ids. An id with no matching skill,
        // such as a deleted one, adds no tool.
        for (const auto &skillId : agent.installedSkills) {
            for (const auto &skill : *skills) {
                if (skill.id != skillId) continue;
                out.append(std::make_shared<SkillToolExecutor>(skill, builtIn));
                break;
            }
        }
        return out;
    });
}

} // namespace corvanell
