/*
 * Connects memory to the chat turn through TurnHooks. Each prompt source is a coroutine that
 * gathers its data first and returns a PromptPart, a closure that later writes the result into
 * SystemPromptInputs; a source with nothing to add returns an empty part. The other hooks start
 * detached work, so the turn does not wait for indexing or for the self-notes model call.
 * Coroutines take the container as a guarded pointer and hold the services they await, since
 * either could otherwise go away during a suspension.
 */
#include "features/memory/services/memory_turn_hooks.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/memory/memory_log.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/l3_hit_summariser.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/memory_ranking.h"
#include "features/memory/services/self_notes_updater.h"
#include "features/memory/services/session_search_service.h"
#include "features/memory/services/user_model_service.h"
#include "features/memory/viewmodels/agent_self_memory_notifier.h"

namespace corvanell {

namespace {

const AppLogger memoryTurnHooksLog(lcMemory, "PromptAssembly");

// Reads the switch afresh on each call, so a change applies from the next message or reply on.
bool indexingOn(Container &container, const QString &agentId) {
    return !container.read(memoryPrivacyProvider).state().isIndexingDisabled(agentId);
}

// --- prompt sources ---

QCoro::Task<PromptPart> rankedMemory(QPointer<Container> container, PromptQuery query) {
    // The container can be destroyed before the coroutine runs; the guarded pointer is then null
    // and the source adds nothing.
    if (!container) co_return PromptPart{};
    const QList<MemoryEntry> legacy = container->read(memoryProvider).entries();
    // Team entries may have no value yet; that counts as an empty list, so local memory is still
    // ranked.
    const QList<TeamMemoryEntry> team = container->read(teamMemoryProvider).entries().value_or(QList<TeamMemoryEntry>{});
    const QList<MemoryHit> matches = rankMemoryMatches(query.agent.id, 5, legacy, query.userText, team);
    // Captured by value, because the part can be applied after this coroutine and its locals are
    // gone.
    PromptPart part = [matches](SystemPromptInputs &in) { in.memoryMatches = matches; };
    co_return part;
}

QCoro::Task<PromptPart> identityFacts(QPointer<Container> container, PromptQuery query) {
    if (!container) co_return PromptPart{};
    // Holding the service keeps it alive across the co_await, even if the container drops it
    // meanwhile.
    auto identity = container->hold(identityMemoryServiceProvider);
    const QList<IdentityFact> facts = co_await identity->listFacts(query.agent.id);
    QStringList texts;
    for (const auto &fact : facts) texts << fact.content;
    PromptPart part = [texts](SystemPromptInputs &in) { in.identityFacts = texts; };
    co_return part;
}

QCoro::Task<PromptPart> pastConversation(QPointer<Container> container, PromptQuery query) {
    if (!container || query.transactional || !shouldRetrieveSession(query.userText)) co_return PromptPart{};
    auto sessions = container->hold(sessionSearchServiceProvider);
    auto summariser = container->hold(l3HitSummariserProvider);
    // Asks for 9 hits though at most 3 are kept, which leaves room for the filter below to reject
    // up to 6.
    const QList<SessionHit> hits = co_await sessions->search(query.agent.id, 9, query.userText);
    QList<SessionHit> kept;
    QStringList lines;
    for (const auto &hit : hits) {
        if (kept.size() >= 3) break;
        // A hit without a role cannot be labelled and is skipped, while a hit without a score
        // passes. Scores of 0.9, 0.5, none and 0.8, each with a role, leave the first, third and
        // fourth at a floor of 0.7, in the order the search returned them.
        if (!hit.role || (hit.score && *hit.score < SessionSearchService::kHitFloor)) continue;
        kept.append(hit);
        lines << QStringLiteral("[") + *hit.role + QStringLiteral("] ") + hit.content;
    }
    std::optional<QString> summary;
    // With no hit kept the summariser is not called and the summary stays unset.
    if (!kept.isEmpty()) summary = co_await summariser->summarise(kept, query.userText);
    PromptPart part = [lines, summary](SystemPromptInputs &in) {
        in.pastConversationLines = lines;
        in.pastConversationSummary = summary;
    };
    co_return part;
}

QCoro::Task<PromptPart> userModel(QPointer<Container> container, PromptQuery query) {
    // Checked before the service is obtained, so a paused user model or a delegated task causes no
    // fetch at all.
    if (!container || query.transactional || container->read(memoryPrivacyProvider).state().userModelDisabled)
        co_return PromptPart{};
    auto service = container->hold(userModelServiceProvider);
    const UserModelState model = co_await service->fetch();
    if (!model.exists) co_return PromptPart{};
    AgentPromptBuilder::UserModelSections sections;
    sections << qMakePair(QStringLiteral("Preferences"), model.stringList(QStringLiteral("preferences")))
             << qMakePair(QStringLiteral("Communication style"), model.stringList(QStringLiteral("communication_style")))
             << qMakePair(QStringLiteral("Working patterns"), model.stringList(QStringLiteral("working_patterns")))
             << qMakePair(QStringLiteral("Interests"), model.stringList(QStringLiteral("interests")));
    PromptPart part = [sections](SystemPromptInputs &in) { in.userModelSections = sections; };
    co_return part;
}

QCoro::Task<PromptPart> selfNotes(QPointer<Container> container, PromptQuery query) {
    if (!container) co_return PromptPart{};
    auto repo = container->hold(agentSelfMemoryRepositoryProvider);
    std::optional<AgentSelfMemory> notes;
    try {
        notes = co_await repo->getMemory(query.agent.id);
    } catch (...) {  // the prompt goes without the agent's self-notes
        memoryTurnHooksLog.warning(QStringLiteral("self-notes unavailable for the prompt: ") + currentExceptionText());
        notes.reset();
    }
    // Returned after a failed read too; the field is then set to no value.
    PromptPart part = [notes](SystemPromptInputs &in) { in.selfNotes = notes; };
    co_return part;
}

// --- after the turn ---

// Proposes new self-notes from the conversation and stores them; the cached
// notes are read afresh afterwards. Failures leave the notes as they were.
// The model's answer takes a while: it is merged into the record as stored
// when it arrives (the user may have removed, unpinned or reset notes
// meanwhile), and nothing is stored when the user has changed since.
QCoro::Task<> updateSelfNotes(QPointer<Container> container, QString agentId, QList<Message> conversation) {
    try {
        // A failed reply shown in the chat is no part of what the agent said.
        conversation.removeIf([](const Message &m) { return m.failed; });
        // Tested after the failed messages are removed, so a conversation made up only of those
        // ends here, before any model call.
        if (!container || conversation.isEmpty()) co_return;
        // Kept for the whole run: the check after the model's answer compares this very object
        // with the container's current repository.
        auto repo = container->hold(agentSelfMemoryRepositoryProvider);
        auto updater = container->hold(selfNotesUpdaterProvider);
        const auto stored = co_await repo->getMemory(agentId);
        // An agent without a record starts from an empty one, so its first run can propose notes
        // as well.
        const AgentSelfMemory current = stored.value_or(AgentSelfMemory{agentId, {}, std::nullopt});
        const auto update = co_await updater->proposeUpdates(current, std::move(conversation));
        // No update means the run was throttled or had no messages, and then nothing is saved. A
        // failed model call does give an update, which goes on to the save so that the run time is
        // recorded.
        if (!update || !container) co_return;
        // The local store answers at once: nothing runs between this read and the save.
        const auto fresh = co_await repo->getMemory(agentId);
        // A user switch dropped this store: it holds the previous user's notes.
        if (!container || !container->exists(agentSelfMemoryRepositoryProvider) ||
            &container->read(agentSelfMemoryRepositoryProvider) != repo.get()) {
            memoryTurnHooksLog.info(QStringLiteral("self-notes update of agent %1 dropped: the user changed meanwhile.")
                                        .arg(agentId));
            co_return;
        }
        // A record that existed before the call and is gone now was reset; going on would save the
        // old notes back through `current`. If there was none at either read, this is a first run
        // and the save creates the record.
        if (stored && !fresh) {
            memoryTurnHooksLog.info(QStringLiteral("self-notes update of agent %1 dropped: the notes were reset meanwhile.")
                                        .arg(agentId));
            co_return;
        }
        co_await repo->saveMemory(update->applyTo(fresh.value_or(current)));
        // Done after the save, so that a fresh read finds the new notes. The container is tested
        // again because the save is another suspension.
        if (container) container->invalidate(agentSelfMemoryProvider, agentId);
    } catch (...) {
        memoryTurnHooksLog.warning(QStringLiteral("Updating the self-notes of agent %1 failed: %2")
                    .arg(agentId, currentExceptionText()));
        // Self-notes are a best effort after the reply: the turn is already done.
    }
}

} // namespace

// Registration reads nothing from a container: each callback looks up its services when a turn
// runs, and so works with the settings and services of that moment.
void addMemoryTurnHooks(TurnHooks &hooks) {
    hooks.addPromptSource(QStringLiteral("rankedMemory"), rankedMemory);
    hooks.addPromptSource(QStringLiteral("identityFacts"), identityFacts);
    hooks.addPromptSource(QStringLiteral("pastConversation"), pastConversation);
    hooks.addPromptSource(QStringLiteral("userModel"), userModel);
    hooks.addPromptSource(QStringLiteral("selfNotes"), selfNotes);

    hooks.onUserMessage(QStringLiteral("indexUserTurn"), [](Container &c, const StartedTurn &turn) {
        if (!indexingOn(c, turn.agent.id)) return;
        const Message &m = turn.userMessage;
        // indexTurn takes its arguments by value, so the detached task keeps no reference to
        // `turn`, which may be gone before the request ends.
        detach(c.hold(sessionSearchServiceProvider)->indexTurn(turn.agent.id, m.content, QStringLiteral("user"),
                                                               m.timestamp, m.id),
               "ChatNotifier");
    });
    hooks.afterTurn(QStringLiteral("indexReply"), [](Container &c, const FinishedTurn &turn) {
        const Message &reply = turn.reply;
        // A blank reply stops here, before the service is obtained; other replies too short to
        // index are refused later by indexTurn itself.
        if (reply.content.trimmed().isEmpty() || !indexingOn(c, turn.agent.id)) return;
        detach(c.hold(sessionSearchServiceProvider)
                   ->indexTurn(turn.agent.id, reply.content, QStringLiteral("agent"), reply.timestamp, reply.id),
               "ChatNotifier");
    });
    hooks.afterTurn(QStringLiteral("selfNotes"), [](Container &c, const FinishedTurn &turn) {
        // Started after every finished turn; the throttle inside proposeUpdates decides whether
        // the model is asked. The agent id and the conversation are copied into the coroutine, and
        // the container pointer becomes a guarded one there.
        detach(updateSelfNotes(&c, turn.agent.id, turn.conversation), "ChatNotifier", Swallow::Silently);
    });
}

} // namespace corvanell
