#include "features/chat/services/chat_notifier.h"

#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/services/agent_prompt_builder.h"
#include "features/agents/services/tool_loop.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/briefings/services/chat_action_item_detector.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/approval_event_bus.h"
#include "features/chat/services/approval_waiter.h"
#include "features/chat/services/pdf_page_rasteriser.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/l3_hit_summariser.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/memory_privacy_notifier.h"
#include "features/memory/services/self_notes_updater.h"
#include "features/memory/services/session_search_service.h"
#include "features/memory/services/user_model_service.h"
#include "features/permissions/services/capability_resolver.h"
#include "features/skills/models/agent_skill.h"
#include "features/skills/models/custom_skill.h"
#include "features/skills/services/episodic_skill_service.h"
#include "features/skills/services/skill_correction_detector.h"
#include "features/skills/services/skill_tool_executor.h"
#include "features/workspace/services/audit_log_service.h"
#include "shared/services/llm/llm_provider_registry.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {
const AppLogger log("ChatNotifier");

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString trimmedEnd(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

qint64 roundedQuarter(qint64 length) { return std::llround(double(length) / 4.0); }

// A value's plain text: maps as "{key: value, ...}", lists as "[a, b]".
QString plainText(const OrderedJson &value) {
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_string()) return toQString(value);
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number()) return QString::number(value.get<double>());
    QStringList parts;
    if (value.is_array()) {
        for (const auto &item : value) parts << plainText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    for (auto it = value.begin(); it != value.end(); ++it)
        parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + plainText(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString briefly(const QString &text) {
    if (text.size() <= 500) return text;
    return text.left(499) + QStringLiteral("…");
}

QString overCapNotice(const QString &name, const AgentBudgetState &state) {
    const QString amounts = QStringLiteral("($") + QString::number(state.spent, 'f', 2) + QStringLiteral(" of $") +
                            QString::number(state.cap, 'f', 0) + QStringLiteral(").");
    if (state.window == BudgetCapWindow::daily)
        return name + QStringLiteral(" is over its daily cost cap ") + amounts +
               QStringLiteral(" Raise the cap in Agent settings or wait until tomorrow.");
    return name + QStringLiteral(" is over its monthly cost cap ") + amounts +
           QStringLiteral(" Raise the cap in Agent settings or wait until the start of next month.");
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

QString resolutionText(ProposalDecision decision, const QString &title, const std::optional<OrderedJson> &payload) {
    switch (decision) {
    case ProposalDecision::confirm:
        return QStringLiteral("Confirmed: ") + title;
    case ProposalDecision::modify:
        return QStringLiteral("Modified: ") + title +
               (payload ? QStringLiteral(" — new values: ") + toCompactText(*payload) : QString());
    case ProposalDecision::decline:
        break;
    }
    return QStringLiteral("Declined: ") + title;
}

} // namespace

QString ChatSystemPrompt::joined() const { return trimmedEnd(stablePrompt + QLatin1Char('\n') + dynamicPrompt); }

QString prettyToolInput(const OrderedJson &input) {
    if (!input.is_object() || input.empty()) return QStringLiteral("{}");
    QStringList lines;
    for (auto it = input.begin(); it != input.end(); ++it) {
        const OrderedJson &v = it.value();
        QString rendered;
        if (v.is_null())
            rendered = QStringLiteral("null");
        else if (v.is_number() || v.is_boolean())
            rendered = plainText(v);
        else
            rendered = QLatin1Char('"') + plainText(v).replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                       QLatin1Char('"');
        lines << QStringLiteral("  \"") + QString::fromStdString(it.key()) + QStringLiteral("\": ") + rendered;
    }
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}");
}

// --- life ------------------------------------------------------------------

ChatNotifier::ChatNotifier(QString agentId, Container &container, QObject *parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_container(&container) {
    detach(_build(), "ChatNotifier");
}

ChatNotifier::~ChatNotifier() {
    // A turn waiting for the user's answer would otherwise wait forever: its
    // wait is refused on the next turn of the event loop (not inside this
    // destructor), and the tool loop then stops, as this engine is gone.
    for (const auto &waiter : std::as_const(m_approvals))
        QTimer::singleShot(0, waiter.get(), [waiter] { waiter->complete(false); });
}

QCoro::Task<> ChatNotifier::_build() {
    QPointer<ChatNotifier> self(this);
    if (!m_container) co_return;
    const QString agentId = m_agentId;
    auto repo = m_container->hold(chatRepositoryProvider);
    // The grants a tool turn checks start loading now, well before a turn
    // can run (a turn still waits for them if they are not in yet).
    m_container->read(capabilityResolverProvider);
    try {
        ChatSession session = co_await repo->getOrCreateSession(agentId);
        if (!self) co_return;
        if (session.participantAgentIds.isEmpty()) session.participantAgentIds = {agentId};
        session.messages = co_await repo->getMessages(session.id);
        if (!self) co_return;
        m_state = std::move(session);
        m_ready = true;
    } catch (...) {
        if (!self) co_return;
        m_error = currentExceptionText();
        log.error(QStringLiteral("loading the chat failed"), *m_error);
        Q_EMIT readyChanged();
        Q_EMIT stateChanged();
        co_return;
    }
    Q_EMIT reset();
    Q_EMIT readyChanged();
    Q_EMIT stateChanged();
    if (!m_pickUpScheduled) {
        m_pickUpScheduled = true;
        const QString sessionId = m_state.id;
        QTimer::singleShot(0, this, [this, agentId, sessionId] {
            detach(_pickUpDelegatedTasks(agentId, sessionId), "ChatNotifier");
        });
    }
}

QCoro::Task<> ChatNotifier::ready() {
    QPointer<ChatNotifier> self(this);
    if (m_ready || m_error) co_return;
    co_await qCoro(this, &ChatNotifier::readyChanged);
    Q_UNUSED(self);
}

// --- publication -----------------------------------------------------------

void ChatNotifier::_publishReset(ChatSession session) {
    const bool approvalChanged = session.pendingApproval != m_state.pendingApproval;
    m_state = std::move(session);
    Q_EMIT reset();
    if (approvalChanged) Q_EMIT pendingApprovalChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::_publishAppended(const ChatSession &base, const QList<Message> &appended,
                                   std::optional<QStringList> participants) {
    const bool sameList = m_ready && base.id == m_state.id && m_state.messages.isSharedWith(base.messages);
    const bool participantsChanged = participants && *participants != m_state.participantAgentIds;
    if (!sameList) {
        ChatSession next = base;
        next.messages.append(appended);
        if (participants) next.participantAgentIds = *participants;
        next.pendingApproval = m_state.pendingApproval;
        m_ready = true;
        _publishReset(std::move(next));
        return;
    }
    if (participants) m_state.participantAgentIds = *participants;
    for (const auto &m : appended) {
        m_state.messages.append(m);
        Q_EMIT messageInserted(int(m_state.messages.size() - 1));
    }
    if (participantsChanged) Q_EMIT sessionFieldsChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::_replaceMessage(const QString &messageId, const Message &message) {
    if (!m_ready) return;
    // Ids are unique and a streamed reply is the newest row: search from the
    // end and stop at the match, so a chunk costs no walk of the whole chat.
    for (qsizetype row = m_state.messages.size() - 1; row >= 0; --row) {
        if (m_state.messages.at(row).id != messageId) continue;
        m_state.messages[row] = message;
        Q_EMIT messageChanged(int(row));
        Q_EMIT stateChanged();
        return;
    }
}

void ChatNotifier::_insertBeforeTyping(const QString &placeholderId, const Message &message) {
    if (!m_ready) return;
    for (qsizetype row = m_state.messages.size() - 1; row >= 0; --row) {
        if (m_state.messages.at(row).id != placeholderId) continue;
        m_state.messages.insert(row, message);
        Q_EMIT messageInserted(int(row));
        Q_EMIT stateChanged();
        return;
    }
}

void ChatNotifier::_setLastMessageAt(QDateTime when) {
    if (!m_ready) return;
    m_state.lastMessageAt = std::move(when);
    Q_EMIT sessionFieldsChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::_setPendingApproval(std::optional<PendingToolApproval> approval) {
    if (!m_ready) return;
    m_state.pendingApproval = std::move(approval);
    Q_EMIT pendingApprovalChanged();
    Q_EMIT stateChanged();
}

void ChatNotifier::appendSystemEvent(const ChatSession &session, const QString &text) {
    _publishAppended(session, {_newMessage(MessageRole::system, MessageType::systemEvent, text)});
}

Message ChatNotifier::_newMessage(MessageRole role, MessageType type, QString content,
                                  std::optional<QString> agentId) const {
    Message m;
    m.id = newId();
    m.content = std::move(content);
    m.role = role;
    m.agentId = std::move(agentId);
    m.timestamp = m_container ? m_container->read(clockProvider).now() : QDateTime::currentDateTime();
    m.type = type;
    return m;
}

// --- private steps -----------------------------------------------------------

std::optional<Agent> ChatNotifier::_findAgent(const QString &agentId) const {
    if (!m_container) return std::nullopt;
    const auto *agents = m_container->read(agentListProvider).state().value();
    if (!agents) return std::nullopt;
    for (const auto &agent : *agents)
        if (agent.id == agentId) return agent;
    return std::nullopt;
}

ChatRepository &ChatNotifier::_chatRepo() const { return m_container->read(chatRepositoryProvider); }

std::shared_ptr<LlmService> ChatNotifier::_llmFor(const QString &modelId) const {
    return m_container->hold(resolvedLlmServiceProvider, modelId);
}

std::optional<int> ChatNotifier::_maxOutputTokensFor(const Agent &agent) const {
    const auto role = findAgentRoleTemplate(agent.roleTemplateId);
    if (!role || !role->maxOutputTokens) return std::nullopt;
    return int(*role->maxOutputTokens);
}

QCoro::Task<RouterDecision> ChatNotifier::_routeModelDecision(Agent agent, bool hasTools, QString userText) {
    auto router = m_container->hold(cascadeRouterProvider);
    co_return co_await router->route(agent.modelId, hasTools, userText);
}

void ChatNotifier::_logRoutingDecision(const Agent &agent, const RouterDecision &decision, const TurnTokens &tokens) {
    try {
        if (!m_container) return;
        m_container->read(analyticsServiceProvider)
            .recordRoutingDecision(agent.id, tokens.input, enumName(routerIntentNames, decision.intent), agent.modelId,
                                   tokens.output, decision.reason, decision.modelId, tokens.cacheWrite,
                                   tokens.cacheRead);
    } catch (...) {
    }
}

std::optional<Message> ChatNotifier::_findLastAgentMessage(const QList<Message> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const auto &m = messages.at(i);
        if (m.role == MessageRole::agent && !m.isTyping && m.type != MessageType::toolCall) return m;
    }
    return std::nullopt;
}

qint64 ChatNotifier::_approxTokensFromMessages(const QString &stablePrompt, const QString &dynamicPrompt,
                                               const QList<LlmMessage> &messages) {
    qint64 length = stablePrompt.size() + dynamicPrompt.size();
    for (const auto &m : messages) length += m.content.size();
    return roundedQuarter(length);
}

// --- the system prompt ---------------------------------------------------------

QCoro::Task<ChatSystemPrompt> ChatNotifier::_systemPromptFor(Agent agent, QString userText, bool transactional) {
    QPointer<Container> container = m_container;
    if (!container) co_return ChatSystemPrompt{};
    QList<Agent> agents;
    if (const auto *list = container->read(agentListProvider).state().value()) agents = *list;
    const QList<MemoryEntry> legacy = container->read(memoryProvider).entries();
    const QList<TeamMemoryEntry> team = container->read(teamMemoryProvider).entries().value_or(QList<TeamMemoryEntry>{});
    const QList<MemoryHit> matches = rankMemoryMatches(agent.id, 5, legacy, userText, team);

    const MemoryPrivacy privacy = container->read(memoryPrivacyProvider).state();
    const QString trimmed = userText.trimmed();
    const bool retrieval =
        !transactional && trimmed.size() >= 12 && trimmed.split(QRegularExpression(QStringLiteral("\\s+")),
                                                                Qt::SkipEmptyParts).size() >= 4;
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
        if (!hit.role || (hit.score && *hit.score < 0.7)) continue;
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

    QList<AgentSkillPromptEntry> skillEntries;
    const QSet<QString> textTokens = trimmed.isEmpty() ? QSet<QString>{} : agentSkillContentTokens(userText);
    for (const auto &id : grantedSkills) {
        for (const auto &skill : registry) {
            if (skill.id != id) continue;
            const bool relevant = !trimmed.isEmpty() && agentSkillContentTokens(skill.description).intersects(textTokens);
            skillEntries.append({skill.displayName, skill.description, relevant ? skill.body : QString()});
            break;
        }
    }

    std::optional<AgentSelfMemory> notes;
    try {
        notes = co_await selfMemory->getMemory(agent.id);
    } catch (...) {
        notes.reset();
    }

    std::optional<AgentPersona> persona = findBuiltInPersona(agent.personaId);
    if (!persona && agent.personaId) {
        try {
            persona = co_await personas->getById(*agent.personaId);
        } catch (...) {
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

// --- approvals ---------------------------------------------------------------

QCoro::Task<bool> ChatNotifier::awaitUserApproval(Agent agent, OrderedJson input, QString sessionId,
                                                   QString toolName, QString toolUseId) {
    QPointer<ChatNotifier> self(this);
    if (!m_ready || m_state.id != sessionId || !m_container) co_return false;
    auto bus = m_container->hold(approvalEventBusProvider);
    auto waiter = std::make_shared<ApprovalWaiter>();
    const auto previous = m_approvals.value(toolUseId);
    m_approvals.insert(toolUseId, waiter);
    const PendingToolApproval approval{toolUseId, agent.id, agent.name, toolName, prettyToolInput(input)};
    const auto sameId = [&toolUseId](const PendingToolApproval &p) { return p.approvalId == toolUseId; };
    // The newer call under an id is a new request: it queues behind the others.
    m_waiting.removeIf(sameId);
    m_waiting.append(approval);
    _showOldestApproval();
    bus->add(approval);
    if (previous) {
        // The earlier wait under this id would otherwise never end: it is
        // refused, on the next turn of the loop so that it does not run
        // inside this registration.
        previous->superseded = true;
        QTimer::singleShot(0, previous.get(), [previous] { previous->complete(false); });
    }
    if (!waiter->decision) co_await qCoro(waiter.get(), &ApprovalWaiter::decided);
    const bool decision = waiter->decision.value_or(false);
    if (!self || waiter->superseded) co_return decision;
    m_waiting.removeIf(sameId);
    _showOldestApproval();
    bus->resolve(toolUseId);
    co_return decision;
}

void ChatNotifier::_showOldestApproval() {
    std::optional<PendingToolApproval> oldest;
    if (!m_waiting.isEmpty()) oldest = m_waiting.first();
    if (oldest != m_state.pendingApproval) _setPendingApproval(std::move(oldest));
}

void ChatNotifier::approveTool(const QString &approvalId) {
    if (auto waiter = m_approvals.take(approvalId)) waiter->complete(true);
}

void ChatNotifier::denyTool(const QString &approvalId) {
    if (auto waiter = m_approvals.take(approvalId)) waiter->complete(false);
}

namespace {
QCoro::Task<bool> approvalThrough(QPointer<ChatNotifier> chat, QString sessionId, Agent agent, QString toolUseId,
                                  QString toolName, OrderedJson input,
                                  std::function<QCoro::Task<bool>(ChatNotifier &, Agent, OrderedJson, QString,
                                                                  QString, QString)>
                                      wait) {
    if (!chat) co_return false;
    co_return co_await wait(*chat, std::move(agent), std::move(input), std::move(sessionId), std::move(toolName),
                            std::move(toolUseId));
}
} // namespace

// --- the outgoing message ------------------------------------------------------

QCoro::Task<LlmMessage> ChatNotifier::_buildOutgoingUserMessage(QString text, QList<MessageAttachment> attachments,
                                                                bool nativePdf) {
    LlmMessage out = LlmMessage::user(text);
    if (attachments.isEmpty()) co_return out;
    std::shared_ptr<PdfPageRasteriser> rasteriser;
    if (m_container) rasteriser = m_container->hold(pdfPageRasteriserProvider);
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

// --- reporting tool calls ------------------------------------------------------

void ChatNotifier::_reportToolCall(const Agent &agent, const QString &sessionId, const QString &placeholderId,
                                   const QDateTime &placeholderTime, const ResolvedToolCall &call) {
    if (!m_container) return;
    const QString target = agent.name + QStringLiteral(" → ") + call.toolName;
    auto &audit = m_container->read(auditLogServiceProvider);
    switch (call.result.kind) {
    case ToolResultKind::success:
        break;
    case ToolResultKind::error:
        audit.log(QStringLiteral("tool.error"), target, AuditSeverity::info, {{QStringLiteral("error"), call.result.text}});
        break;
    case ToolResultKind::denied:
        audit.log(QStringLiteral("tool.denied"), target, AuditSeverity::warn,
                  {{QStringLiteral("reason"), call.result.text}});
        break;
    case ToolResultKind::pendingApproval:
        audit.log(QStringLiteral("tool.pending_approval"), target, AuditSeverity::warn,
                  {{QStringLiteral("reason"), call.result.text}});
        break;
    }
    Message m = _newMessage(MessageRole::agent, MessageType::toolCall, QString(), agent.id);
    m.toolName = call.toolName;
    m.toolInput = prettyToolInput(call.input);
    m.toolOutput = call.result.text;
    m.toolIsError = call.result.kind != ToolResultKind::success;
    m.placedAt = placeholderTime;  // above the reply, which keeps the bubble's time, after a reload too
    detach(m_container->hold(chatRepositoryProvider)->addMessage(sessionId, m), "ChatNotifier");
    _insertBeforeTyping(placeholderId, m);
}

void ChatNotifier::_reportToolCallsOverCap(const Agent &agent, const QString &sessionId, const QString &placeholderId,
                                           const QDateTime &placeholderTime, int asked, int refused) {
    if (!m_container) return;
    // One pass over the pattern: a "%1" in the agent's name stays as it is.
    const QString text = QStringLiteral("%1 asked for %2 tool calls in one reply; only the first %3 were handled and "
                                        "the other %4 were refused.")
                             .arg(agent.name, QString::number(asked), QString::number(asked - refused),
                                  QString::number(refused));
    Message m = _newMessage(MessageRole::system, MessageType::systemEvent, text);
    m.placedAt = placeholderTime;  // above the reply, like the tool calls it speaks of
    detach(m_container->hold(chatRepositoryProvider)->addMessage(sessionId, m), "ChatNotifier");
    _insertBeforeTyping(placeholderId, m);
}

// --- self-notes ------------------------------------------------------------------

QCoro::Task<> ChatNotifier::_runSelfNotesUpdater(QString agentId) {
    QPointer<ChatNotifier> self(this);
    try {
        if (!m_ready || !m_container) co_return;
        auto repo = m_container->hold(agentSelfMemoryRepositoryProvider);
        auto updater = m_container->hold(selfNotesUpdaterProvider);
        const QList<Message> messages = m_state.messages;
        const auto stored = co_await repo->getMemory(agentId);
        const AgentSelfMemory current = stored.value_or(AgentSelfMemory{agentId, {}, std::nullopt});
        const auto proposed = co_await updater->proposeUpdates(current, messages);
        if (!proposed) co_return;
        co_await repo->saveMemory(*proposed);
        if (self && m_container) m_container->invalidate(agentSelfMemoryProvider, agentId);
    } catch (...) {
    }
}

// --- sending -----------------------------------------------------------------------

QCoro::Task<> ChatNotifier::sendMessage(QString text, QList<MessageAttachment> attachments) {
    QPointer<ChatNotifier> self(this);
    QPointer<Container> container = m_container;
    // 1. The conversation and its agent.
    if (!m_ready || !container) co_return;
    ChatSession session = m_state;
    const auto found = _findAgent(session.agentId);
    if (!found) co_return;
    const Agent agent = *found;
    auto repo = container->hold(chatRepositoryProvider);
    auto analytics = container->hold(analyticsServiceProvider);
    auto clock = container->hold(clockProvider);

    // 2. Spend cap.
    if (const auto budget = container->read(spendBudgetServiceProvider).stateFor(agent);
        budget && budget->status == BudgetStatus::exceeded) {
        Message notice =
            _newMessage(MessageRole::agent, MessageType::text, overCapNotice(agent.name, *budget), agent.id);
        co_await repo->addMessage(session.id, notice);
        if (!self) co_return;
        _publishAppended(session, {notice});
        co_return;
    }

    // 3. The user's message.
    Message userMessage = _newMessage(MessageRole::user, MessageType::text, text);
    userMessage.attachments = attachments;
    co_await repo->addMessage(session.id, userMessage);
    if (!self || !container) co_return;

    // 4. Side hooks, not awaited.
    if (const auto last = _findLastAgentMessage(session.messages); last && !last->injectedSkillIds.isEmpty())
        detach(container->hold(skillCorrectionDetectorProvider)->handleUserTurn(agent.id, *last, text), "ChatNotifier");
    detach(container->hold(chatActionItemDetectorProvider)->handleUserTurn(agent.name, session.id, text),
           "ChatNotifier");
    if (!container->read(memoryPrivacyProvider).state().isIndexingDisabled(agent.id))
        detach(container->hold(sessionSearchServiceProvider)
                   ->indexTurn(agent.id, text, QStringLiteral("user"), userMessage.timestamp, userMessage.id),
               "ChatNotifier");

    // 5. The typing bubble.
    const Message placeholder = _newMessage(MessageRole::agent, MessageType::text, QString(), agent.id).copyWith(
        std::nullopt, true);
    const QString placeholderId = placeholder.id;
    _publishAppended(session, {userMessage, placeholder});

    // 6. History of the turns before this one.
    QList<LlmMessage> history;
    for (const auto &m : session.messages) {
        if (m.isTyping || m.type == MessageType::toolCall) continue;
        if (m.content.trimmed().isEmpty() && m.attachments.isEmpty()) continue;
        history.append(historyMessage(m));
    }
    const QString sessionId = session.id;
    session = ChatSession{};  // the turn no longer needs the old list

    // 7. The outgoing message; native PDFs by the agent's configured model.
    const bool nativePdf = _llmFor(agent.modelId)->supportsNativePdf();
    LlmMessage outgoing = co_await _buildOutgoingUserMessage(text, attachments, nativePdf);
    if (!self || !container) co_return;
    history.append(outgoing);

    // 8. Windowing.
    const QList<LlmMessage> windowed = windowChatHistory<LlmMessage>(
        history, [](const QString &marker) { return LlmMessage::user(marker); });

    // 9. The turn's tools.
    const AgentToolRegistry base = container->read(agentToolRegistryProvider);
    QList<ToolExecutorPtr> extras;
    const auto customSkills = container->read(customSkillListProvider).skills().value_or(QList<CustomSkill>{});
    for (const auto &skillId : agent.installedSkills) {
        for (const auto &skill : customSkills) {
            if (skill.id != skillId) continue;
            extras.append(std::make_shared<SkillToolExecutor>(skill.id, skill.description));
            break;
        }
    }
    const AgentToolRegistry registry = extras.isEmpty() ? base : base.withExtra(extras);
    const bool toolPath = !registry.toolsFor(agent).isEmpty();

    ChatSystemPrompt prompt;
    std::optional<ToolLoopOutcome> outcome;
    std::optional<TurnTokens> reported;  // the tokens the model reported for the turn
    Message bubble = placeholder;  // the bubble's last form
    if (toolPath) {
        // 10. The tool loop.
        prompt = co_await _systemPromptFor(agent, text);
        if (!self || !container) co_return;
        const RouterDecision decision = co_await _routeModelDecision(agent, true, text);
        if (!self || !container) co_return;
        auto llm = _llmFor(decision.modelId);
        // A turn never decides on grants that have not been read yet (the
        // first turn after a launch): it waits for the load in progress.
        const auto grants = container->hold(capabilityResolverProvider);
        const auto loaded = co_await grants->future();
        if (!self || !container) co_return;
        const CapabilityResolver resolver = loaded ? *loaded : CapabilityResolver();
        QPointer<ChatNotifier> chat(this);
        ToolLoopRequest request{
            .agent = agent,
            .registry = registry,
            .llm = llm,
            .history = windowed,
            .modelId = decision.modelId,
            .systemPrompt = prompt.dynamicPrompt,
            .cacheableSystemPrefix = prompt.stablePrompt,
            .maxOutputTokens = _maxOutputTokensFor(agent),
            .resolver = resolver,
            .reader = ServiceReader(container.data()),
            .approve =
                [chat, sessionId](Agent a, QString toolUseId, QString toolName, OrderedJson input) {
                    return approvalThrough(chat, sessionId, std::move(a), std::move(toolUseId), std::move(toolName),
                                           std::move(input),
                                           [](ChatNotifier &c, Agent ag, OrderedJson in, QString s, QString n,
                                              QString id) {
                                               return c.awaitUserApproval(std::move(ag), std::move(in),
                                                                           std::move(s), std::move(n), std::move(id));
                                           });
                },
            .report =
                [chat, agent, sessionId, placeholderId, placedAt = placeholder.timestamp](const ResolvedToolCall &call) {
                    if (chat) chat->_reportToolCall(agent, sessionId, placeholderId, placedAt, call);
                },
            .capped =
                [chat, agent, sessionId, placeholderId, placedAt = placeholder.timestamp](int asked, int refused) {
                    if (chat) chat->_reportToolCallsOverCap(agent, sessionId, placeholderId, placedAt, asked, refused);
                },
            .proceed = [chat] { return !chat.isNull(); },
        };
        outcome = co_await runToolLoop(std::move(request));
        if (!self || !container) co_return;
        reported = TurnTokens{outcome->inputTokens, outcome->outputTokens, outcome->cacheCreationInputTokens,
                              outcome->cacheReadInputTokens};
        _logRoutingDecision(agent, decision, *reported);
        QList<MessageActionProposal> proposals;
        for (const auto &call : outcome->calls)
            if (call.toolName == QStringLiteral("propose_action")) proposals.append(call.result.proposals);
        bubble = placeholder.copyWith(outcome->finalText, false, std::nullopt, proposals);
        _replaceMessage(placeholderId, bubble);
    } else {
        // 11. The stream.
        prompt = co_await _systemPromptFor(agent, text);
        if (!self || !container) co_return;
        const RouterDecision decision = co_await _routeModelDecision(agent, false, text);
        if (!self || !container) co_return;
        auto llm = _llmFor(decision.modelId);
        const QString system = prompt.joined();
        const auto streamUsage = std::make_shared<LlmUsage>();
        LlmRequest request{.messages = windowed,
                           .modelId = decision.modelId,
                           .systemPrompt = system,
                           .maxOutputTokens = _maxOutputTokensFor(agent),
                           .streamUsage = streamUsage};
        auto stream = llm->chatStream(std::move(request));
        QString reply;
        auto it = co_await stream.begin();
        if (!self) co_return;
        while (it != stream.end()) {
            reply = *it;
            bubble.content = reply;
            bubble.isTyping = false;
            _replaceMessage(placeholderId, bubble);
            co_await ++it;
            if (!self) co_return;
        }
        if (!self || !container) co_return;
        // Without counts from the service, one token per four characters.
        if (streamUsage->reported) reported = TurnTokens::of(*streamUsage);
        _logRoutingDecision(agent, decision,
                            reported ? *reported
                                     : TurnTokens{_approxTokensFromMessages(prompt.stablePrompt, prompt.dynamicPrompt,
                                                                            windowed),
                                                  roundedQuarter(reply.size())});
    }

    // 12. The final reply under the bubble's id.
    Message finalReply = bubble;
    finalReply.isTyping = false;
    finalReply.injectedSkillIds = prompt.injectedSkillIds;
    co_await repo->addMessage(sessionId, finalReply);
    if (!self || !container) co_return;
    _replaceMessage(placeholderId, finalReply);

    // 13. Indexing of the agent's turn.
    if (!finalReply.content.trimmed().isEmpty() &&
        !container->read(memoryPrivacyProvider).state().isIndexingDisabled(agent.id))
        detach(container->hold(sessionSearchServiceProvider)
                   ->indexTurn(agent.id, finalReply.content, QStringLiteral("agent"), finalReply.timestamp,
                               finalReply.id),
               "ChatNotifier");

    // 14. Self-notes.
    detach(_runSelfNotesUpdater(agent.id), "ChatNotifier", Swallow::Silently);

    // 15. Learned procedure.
    if (outcome && outcome->stopReason == LlmStopReason::endTurn && outcome->calls.size() >= 2 &&
        !text.trimmed().isEmpty() && !finalReply.content.trimmed().isEmpty() &&
        std::none_of(outcome->calls.begin(), outcome->calls.end(),
                     [](const ResolvedToolCall &c) { return c.result.kind == ToolResultKind::error; }) &&
        !container->read(memoryPrivacyProvider).state().isIndexingDisabled(agent.id)) {
        AutoGenerateRequest request{text, finalReply.content, {}};
        for (const auto &call : outcome->calls) {
            if (call.toolName.trimmed().isEmpty()) continue;
            request.toolCalls.append({call.toolName.left(100), briefly(plainText(call.input)), briefly(call.result.text)});
        }
        detach(container->hold(episodicSkillServiceProvider)->autoGenerate(agent.id, request), "ChatNotifier");
    }

    // 16. Usage.
    analytics->recordMessage(agent.id, reported ? *reported : TurnTokens{text.size() / 4, finalReply.content.size() / 4});

    // 17. The conversation's last activity.
    _setLastMessageAt(clock->now());
}

// --- proposals ---------------------------------------------------------------------

QCoro::Task<> ChatNotifier::resolveProposal(ProposalDecision decision, QString messageId, QString proposalId,
                                            std::optional<OrderedJson> modifiedPayload) {
    QPointer<ChatNotifier> self(this);
    if (!m_ready || !m_container) co_return;
    const ChatSession session = m_state;
    std::optional<Message> target;
    for (const auto &m : session.messages)
        if (m.id == messageId) {
            target = m;
            break;
        }
    if (!target) co_return;
    QList<MessageActionProposal> proposals = target->proposals;
    std::optional<MessageActionProposal> resolved;
    for (auto &p : proposals) {
        if (p.id != proposalId || p.state != ProposalState::pending || resolved) continue;
        switch (decision) {
        case ProposalDecision::confirm:
            p.state = ProposalState::confirmed;
            p.executedPayload = p.payload;
            break;
        case ProposalDecision::modify:
            p.state = ProposalState::modified;
            p.executedPayload = modifiedPayload ? *modifiedPayload : p.payload;
            break;
        case ProposalDecision::decline:
            p.state = ProposalState::declined;
            break;
        }
        resolved = p;
    }
    if (!resolved) co_return;
    auto repo = m_container->hold(chatRepositoryProvider);
    auto corrections = m_container->hold(skillCorrectionDetectorProvider);
    auto clock = m_container->hold(clockProvider);
    const Message updated = target->copyWith(std::nullopt, std::nullopt, std::nullopt, proposals);
    co_await repo->addMessage(session.id, updated);
    if (!self) co_return;
    _replaceMessage(messageId, updated);

    const Message resolution = _newMessage(MessageRole::user, MessageType::text,
                                           resolutionText(decision, resolved->title, modifiedPayload));
    co_await repo->addMessage(session.id, resolution);
    if (!self) co_return;
    if (m_ready) {
        _publishAppended(m_state, {resolution});
        _setLastMessageAt(clock->now());
    }
    const ExplicitSkillSignal signal = decision == ProposalDecision::confirm  ? ExplicitSkillSignal::confirmedAsIs
                                       : decision == ProposalDecision::modify ? ExplicitSkillSignal::modified
                                                                               : ExplicitSkillSignal::declined;
    detach(corrections->applyExplicitSignal(session.agentId, signal, target->injectedSkillIds), "ChatNotifier");
}

const Family<ChatNotifier, QString> chatProvider{"chat", perUser, [](Ref &ref, const QString &agentId) {
    return std::make_unique<ChatNotifier>(agentId, ref.container());
}};

} // namespace corvanell
