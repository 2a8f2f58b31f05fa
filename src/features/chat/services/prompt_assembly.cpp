#include "features/chat/services/prompt_assembly.h"

#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/agents/services/agent_prompt_builder.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/services/pdf_page_rasteriser.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/memory/services/l3_hit_summariser.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/memory_ranking.h"
#include "features/memory/services/session_search_service.h"
#include "features/memory/services/user_model_service.h"
#include "features/skills/models/agent_skill.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"
#include "features/skills/services/agent_skill_prompt_entries.h"
#include "features/skills/services/episodic_skill_service.h"
#include "core/utils/logger.h"
#include "core/storage/chat_database.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace corvanell {

namespace {

const AppLogger log("PromptAssembly");

QString trimmedEnd(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

LlmMessage historyMessage(const Message &m) {
    LlmMessage out;
    out.role = m.role == MessageRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
    out.content = m.content;
    return out;
}

QString fileExtension(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1).toLower();
}

} // namespace

QString ChatSystemPrompt::joined() const { return trimmedEnd(stablePrompt + QLatin1Char('\n') + dynamicPrompt); }

qint64 approxTokens(qint64 characters) { return std::llround(double(characters) / 4.0); }

qint64 approxPromptTokens(const ChatSystemPrompt &prompt, const QList<LlmMessage> &messages) {
    qint64 length = prompt.stablePrompt.size() + prompt.dynamicPrompt.size();
    for (const auto &m : messages) length += m.content.size();
    return approxTokens(length);
}

bool inTurnHistory(const Message &m) { return inChatHistory(m); }

QList<LlmMessage> turnHistory(const QList<Message> &messages) {
    QList<LlmMessage> history;
    for (const auto &m : messages)
        if (inTurnHistory(m)) history.append(historyMessage(m));
    return history;
}

namespace {
// `windowChatHistory` keeps up to 44 messages whole; past that, the first 4
// and the last 40. With the outgoing message last, 43 earlier ones at most
// are ever sent from the end.
constexpr qsizetype kWholeHistory = 44;
constexpr qsizetype kHead = 4;
constexpr qsizetype kTail = 40;
} // namespace

TurnHistoryEnds turnHistoryEnds(const QList<Message> &messages, qsizetype count, const QList<Message> &olderHead,
                                qsizetype olderCount) {
    TurnHistoryEnds ends;
    ends.count = count + olderCount;
    const qsizetype tailWanted = std::min(ends.count, kWholeHistory - 1);
    for (qsizetype i = messages.size() - 1; i >= 0 && ends.tail.size() < tailWanted; --i)
        if (inTurnHistory(messages.at(i))) ends.tail.prepend(historyMessage(messages.at(i)));
    if (ends.count + 1 > kWholeHistory) {
        for (qsizetype i = 0; i < olderHead.size() && i < olderCount && ends.head.size() < kHead; ++i)
            ends.head.append(historyMessage(olderHead.at(i)));
        for (qsizetype i = 0; i < messages.size() && ends.head.size() < kHead; ++i)
            if (inTurnHistory(messages.at(i))) ends.head.append(historyMessage(messages.at(i)));
    }
    return ends;
}

QList<LlmMessage> windowedTurnHistory(const TurnHistoryEnds &ends, LlmMessage outgoing) {
    const qsizetype total = ends.count + 1;
    QList<LlmMessage> out;
    if (total <= kWholeHistory) {
        out = ends.tail;
        out.append(std::move(outgoing));
        return out;
    }
    out.reserve(kWholeHistory + 1);
    out.append(ends.head);
    out.append(LlmMessage::user(QStringLiteral("[") + QString::number(total - kWholeHistory) +
                                QStringLiteral(" earlier messages omitted to fit the model's context window. The "
                                               "full transcript is still stored locally.]")));
    out.append(ends.tail.mid(ends.tail.size() - (kTail - 1)));
    out.append(std::move(outgoing));
    return out;
}

QCoro::Task<ChatSystemPrompt> assembleSystemPrompt(QPointer<Container> container, Agent agent, QString userText,
                                                   bool transactional) {
    if (!container) co_return ChatSystemPrompt{};
    QList<Agent> agents;
    if (const auto *list = container->read(agentListProvider).state().value()) agents = *list;
    const QList<MemoryEntry> legacy = container->read(memoryProvider).entries();
    const QList<TeamMemoryEntry> team = container->read(teamMemoryProvider).entries().value_or(QList<TeamMemoryEntry>{});
    const QList<MemoryHit> matches = rankMemoryMatches(agent.id, 5, legacy, userText, team);

    const MemoryPrivacy privacy = container->read(memoryPrivacyProvider).state();
    const QString trimmed = userText.trimmed();
    const bool retrieval = !transactional && shouldRetrieveSession(userText);
    const bool userModelOn = !transactional && !privacy.userModelDisabled;

    auto identity = container->hold(identityMemoryServiceProvider);
    auto sessions = container->hold(sessionSearchServiceProvider);
    auto procedures = container->hold(episodicSkillServiceProvider);
    auto userModel = container->hold(userModelServiceProvider);
    auto summariser = container->hold(l3HitSummariserProvider);
    auto selfMemory = container->hold(agentSelfMemoryRepositoryProvider);
    auto personas = container->hold(customPersonaRepositoryProvider);
    const QStringList grantedSkills = container->read(agentSkillGrantsProvider, agent.id).skillIds();
    const QList<AgentSkill> registry = container->read(agentSkillRegistryProvider).skills();

    // The four backend requests run together (tasks start at once).
    auto factsTask = identity->listFacts(agent.id);
    auto hitsTask = retrieval ? sessions->search(agent.id, 9, userText)
                              : []() -> QCoro::Task<QList<SessionHit>> { co_return QList<SessionHit>{}; }();
    auto proceduresTask = retrieval ? procedures->search(agent.id, userText)
                                    : []() -> QCoro::Task<QList<SkillHit>> { co_return QList<SkillHit>{}; }();
    auto userModelTask = userModelOn ? userModel->fetch()
                                     : []() -> QCoro::Task<UserModelState> { co_return UserModelState{}; }();
    const QList<IdentityFact> facts = co_await std::move(factsTask);
    const QList<SessionHit> hits = co_await std::move(hitsTask);
    const QList<SkillHit> skillHits = co_await std::move(proceduresTask);
    const UserModelState model = co_await std::move(userModelTask);

    QList<SessionHit> kept;
    QStringList lines;
    for (const auto &hit : hits) {
        if (kept.size() >= 3) break;
        if (!hit.role || (hit.score && *hit.score < SessionSearchService::kHitFloor)) continue;
        kept.append(hit);
        lines << QStringLiteral("[") + *hit.role + QStringLiteral("] ") + hit.content;
    }
    std::optional<QString> summary;
    if (!kept.isEmpty()) summary = co_await summariser->summarise(kept, userText);

    QStringList procedureTexts;
    QStringList injected;
    for (const auto &hit : skillHits) {
        procedureTexts << hit.skill.contentMd;
        injected << hit.skill.id;
    }

    AgentPromptBuilder::UserModelSections sections;
    if (model.exists) {
        sections << qMakePair(QStringLiteral("Preferences"), model.stringList(QStringLiteral("preferences")))
                 << qMakePair(QStringLiteral("Communication style"),
                              model.stringList(QStringLiteral("communication_style")))
                 << qMakePair(QStringLiteral("Working patterns"), model.stringList(QStringLiteral("working_patterns")))
                 << qMakePair(QStringLiteral("Interests"), model.stringList(QStringLiteral("interests")));
    }

    const QList<AgentSkillPromptEntry> skillEntries = agentSkillPromptEntries(grantedSkills, registry, userText);

    std::optional<AgentSelfMemory> notes;
    try {
        notes = co_await selfMemory->getMemory(agent.id);
    } catch (...) {  // the prompt goes without the agent's self-notes
        log.warning(QStringLiteral("self-notes unavailable for the prompt: ") + currentExceptionText());
        notes.reset();
    }

    std::optional<AgentPersona> persona = findBuiltInPersona(agent.personaId);
    if (!persona && agent.personaId) {
        try {
            persona = co_await personas->getById(*agent.personaId);
        } catch (...) {  // the prompt goes without the custom persona's voice
            log.warning(QStringLiteral("custom persona unavailable for the prompt: ") + currentExceptionText());
            persona.reset();
        }
    }

    QStringList factTexts;
    for (const auto &fact : facts) factTexts << fact.content;

    const auto parts = AgentPromptBuilder::buildSystemPromptParts(agent, skillEntries, factTexts, agents, persona,
                                                                  matches, lines, summary, procedureTexts, notes,
                                                                  sections);
    co_return ChatSystemPrompt{parts.dynamicPart, injected, parts.stablePart};
}

QCoro::Task<LlmMessage> buildOutgoingUserMessage(std::shared_ptr<PdfPageRasteriser> rasteriser, QString text,
                                                 QList<MessageAttachment> attachments, bool nativePdf) {
    LlmMessage out = LlmMessage::user(text);
    if (attachments.isEmpty()) co_return out;
    QStringList pdfNotes;
    QString textBuffer;
    for (const auto &a : attachments) {
        switch (a.kind) {
        case MessageAttachmentKind::image:
            out.images.append({a.mediaType, QString::fromLatin1(a.bytes.toBase64())});
            break;
        case MessageAttachmentKind::pdf:
            if (nativePdf) {
                out.documents.append(
                    {QStringLiteral("application/pdf"), QString::fromLatin1(a.bytes.toBase64()), a.displayName});
                pdfNotes << (a.pageCount ? a.displayName + QStringLiteral(" (") + QString::number(*a.pageCount) +
                                               QStringLiteral(" pages)")
                                         : a.displayName);
            } else {
                QList<ImageContent> pages;
                if (rasteriser) pages = co_await rasteriser->rasterisePdf(a);
                out.images.append(pages);
                pdfNotes << (a.pageCount ? a.displayName + QStringLiteral(" (") + QString::number(*a.pageCount) +
                                               QStringLiteral(" pages, rendered as images)")
                                         : a.displayName);
            }
            break;
        case MessageAttachmentKind::text:
            textBuffer += QLatin1Char('\n');
            textBuffer += QStringLiteral("```") + fileExtension(a.displayName) + QLatin1Char('\n');
            textBuffer += QStringLiteral("// ") + a.displayName + QLatin1Char('\n');
            textBuffer += QString::fromUtf8(a.bytes) + QLatin1Char('\n');
            textBuffer += QStringLiteral("```\n");
            break;
        }
    }
    QString content = text;
    if (!pdfNotes.isEmpty())
        content += QStringLiteral("\n_(Attached PDF") + (pdfNotes.size() >= 2 ? QStringLiteral("s") : QString()) +
                   QStringLiteral(": ") + pdfNotes.join(QStringLiteral(", ")) + QStringLiteral(".)_");
    content += textBuffer;
    out.content = content.trimmed();
    co_return out;
}

} // namespace corvanell
