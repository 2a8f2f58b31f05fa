/*
 * Connects the chat of one agent to its screen: messages and agent details flow from the
 * container's notifiers into m_rows and the header, and the user's actions flow back to the chat.
 * attach() must run before anything can be bound; after it, a new agent id or an invalidated
 * provider binds again, cutting the old connections first. Attachments gather in m_pending until
 * send() takes them all. The coroutines started here can outlive the screen, so they check a
 * QPointer before touching it again after a wait.
 */
#include "features/chat/viewmodels/chat_screen_model.h"
#include "features/chat/chat_log.h"
#include "features/chat/viewmodels/chat_drafts.h"
#include "features/chat/viewmodels/chat_message_list_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "core/navigation/smart_back.h"
#include "core/utils/clock.h"
#include "core/utils/background.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/services/chat_attachment_manager.h"
#include "features/chat/services/chat_notifier.h"
#include "features/voice/viewmodels/voice_notifier.h"
#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/llm_settings.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>

namespace corvanell {

namespace {

const AppLogger chatScreenModelLog(lcChat, "ChatScreen");

// Both separators are recognised on every platform: "C:\docs\a.txt" gives "a.txt". A path without
// a separator comes back whole, and one ending in a separator gives an empty name.
QString lastPathSegment(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

// A picked or dropped file's bytes, one past the size limit at most (a huge
// file is refused by its size without being read into memory whole), read
// off the UI thread; or why it could not be opened.
struct FileRead {
    QByteArray bytes;
    QString error;  // empty when read
};
// The lambda owns the path, so the background read does not depend on a string of the caller.
QCoro::Task<FileRead> readForAttaching(QString path) {
    auto read = [path = std::move(path)] {
        QFile file(path);
        // Callers must judge by `error`, not by `bytes`: an empty file opens well and has no bytes
        // either.
        if (!file.open(QIODevice::ReadOnly)) return FileRead{{}, file.errorString()};
        return FileRead{file.read(ChatAttachmentManager::kMaxBytes + 1), {}};
    };
    FileRead result = co_await runInBackground(std::move(read));
    co_return result;
}

} // namespace

ChatScreenModel::ChatScreenModel(QObject *parent) : QObject(parent) {
    // Connected in the constructor, so this slot runs before those connected later, and they find
    // m_header already matching the new participants.
    connect(this, &ChatScreenModel::headerChanged, this, [this] {
        m_header.sync(participantAgents(), [](const Agent &a) { return a.id; });
    });
}

ChatScreenModel::ChatScreenModel(Container &container, QObject *parent) : ChatScreenModel(parent) { attach(container); }

ChatScreenModel::~ChatScreenModel() = default;

// QML calls this before it sets the object's properties, so an agent id written in QML finds the
// container in place. A model built with a container keeps the one it has.
void ChatScreenModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void ChatScreenModel::attach(Container &container) {
    m_container = &container;
    m_rows.setClock(container.read(clockProvider));
    // Follow replacements: a user switch drops the per-user state, a key change the settings.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &key) {
        // Chats are kept per agent, so an invalidated chat matters only when its key is this
        // agent's. The agent list and the settings have no such test.
        if (provider == &agentListProvider) bindAgents();
        else if (provider == &chatProvider && key == m_agentId) bindChat();
        else if (provider == &llmSettingsProvider || provider == &llmProviderRegistryProvider) Q_EMIT keysChanged();
    });
    // Reading the settings starts loading the keys.
    container.read(llmSettingsProvider);
    // The agents come first, so the rows can already be given names and photos when the messages
    // arrive.
    bindAgents();
    bindChat();
}

// bindChat() reads m_agentId, so the id is stored before it. The header and key signals follow
// because title, orphan text and similar values depend on the agent as well.
void ChatScreenModel::setAgentId(const QString &id) {
    if (id == m_agentId) return;
    m_agentId = id;
    Q_EMIT agentIdChanged();
    bindChat();
    Q_EMIT headerChanged();
    Q_EMIT keysChanged();
}

void ChatScreenModel::bindAgents() {
    // If something else still holds the old notifier, an uncut link would go on calling
    // refreshAgents() beside the new one.
    if (m_agentLink) disconnect(m_agentLink);
    m_agents.reset();
    if (!m_container) return;
    m_agents = m_container->hold(agentListProvider);
    m_agentLink = connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &ChatScreenModel::refreshAgents);
    refreshAgents();
}

// While the list has no value yet, an empty table is passed on, and the rows then treat their
// agents as unknown.
void ChatScreenModel::refreshAgents() {
    QHash<QString, ChatRowAgent> looks;
    if (const auto *list = agents())
        for (const Agent &a : *list) looks.insert(a.id, {a.name, a.avatarBytes.value_or(QString())});
    m_rows.setAgents(std::move(looks));
    Q_EMIT headerChanged();
    Q_EMIT keysChanged();
}

// Cuts the old links, lets the old chat go, and then builds everything anew, so it can be called
// again at any time. Each connection made here must be added to m_chatLinks, or it would survive
// the next binding.
void ChatScreenModel::bindChat() {
    for (const auto &link : std::as_const(m_chatLinks)) disconnect(link);
    m_chatLinks.clear();
    m_chat.reset();
    // Without an agent the rows are emptied and the older-messages mark is cleared, so nothing of
    // the previous chat stays visible.
    if (!m_container || m_agentId.isEmpty()) {
        m_rows.reset({});
        m_rows.setSourceHasOlder(false);
        Q_EMIT sessionChanged();
        return;
    }
    m_chat = m_container->hold(chatProvider, m_agentId);
    // The lambdas below capture this raw pointer. A connection belongs to its sender, so a shared
    // pointer captured there would keep the chat alive through its own connection.
    ChatNotifier *chat = m_chat.get();
    // Gives null for a position outside the current messages, and the handlers then skip the row
    // update.
    const auto messageAt = [chat](int row) -> const Message * {
        const auto &messages = chat->state().messages;
        return row >= 0 && row < messages.size() ? &messages.at(row) : nullptr;
    };
    m_chatLinks << connect(chat, &ChatNotifier::reset, this, [this, chat] {
        m_rows.reset(chat->state().messages);
        m_rows.setSourceHasOlder(chat->hasOlderMessages());
        // With false the newest message is recorded but not announced, so opening an old
        // conversation does not read its last reply aloud.
        noteLastMessage(false);
        Q_EMIT sessionChanged();
        Q_EMIT headerChanged();
        Q_EMIT pendingApprovalChanged();
    });
    m_chatLinks << connect(chat, &ChatNotifier::readyChanged, this, [this, chat] {
        // A conversation read is announced by `reset` just before: its rows
        // are in already (a second reset would build the list's rows again).
        if (!chat->isReady()) {
            m_rows.reset(chat->state().messages);
            m_rows.setSourceHasOlder(chat->hasOlderMessages());
        }
        noteLastMessage(false);
        Q_EMIT sessionChanged();
        Q_EMIT headerChanged();
    });
    // The row goes in before noteLastMessage() runs, so slots of replyFinished find the list up to
    // date.
    m_chatLinks << connect(chat, &ChatNotifier::messageInserted, this, [this, messageAt](int row) {
        if (const Message *m = messageAt(row)) m_rows.insertAt(row, *m);
        noteLastMessage(true);
    });
    m_chatLinks << connect(chat, &ChatNotifier::messageChanged, this, [this, messageAt](int row) {
        if (const Message *m = messageAt(row)) m_rows.changeAt(row, *m);
        noteLastMessage(true);
    });
    m_chatLinks << connect(chat, &ChatNotifier::messageRemoved, this, [this](int row) {
        m_rows.removeAt(row);
        noteLastMessage(true);
    });
    m_chatLinks << connect(chat, &ChatNotifier::olderMessagesLoaded, this, [this, chat](int count) {
        // The messages just loaded are the first `count` of the chat's list, so only those are
        // copied to the front of the rows.
        m_rows.prependOlder(chat->state().messages.mid(0, count));
        // Must follow prependOlder(). Told first that nothing older is left, the rows would forget
        // the view's open request and not show the page just loaded.
        m_rows.setSourceHasOlder(chat->hasOlderMessages());
    });
    // The sender here is m_rows, which outlives a single chat. Left connected after a new binding,
    // one request would start several loads.
    m_chatLinks << connect(&m_rows, &ChatMessageListModel::olderWanted, this, [this] {
        if (m_chat) detach(m_chat->loadOlderMessages(), "ChatScreen");
    });
    m_chatLinks << connect(chat, &ChatNotifier::pendingApprovalChanged, this, &ChatScreenModel::pendingApprovalChanged);
    m_chatLinks << connect(chat, &ChatNotifier::sessionFieldsChanged, this, &ChatScreenModel::headerChanged);
    // The chat may have been loaded before this screen bound to it and then sends no reset, so its
    // present state is copied once by hand.
    m_rows.reset(chat->state().messages);
    m_rows.setSourceHasOlder(chat->hasOlderMessages());
    noteLastMessage(false);
    Q_EMIT sessionChanged();
    Q_EMIT pendingApprovalChanged();
}

// A reply counts as finished once: when the newest message is a finished
// agent text that is new, or was the typing placeholder until now.
void ChatScreenModel::noteLastMessage(bool announce) {
    if (!m_chat) return;
    const auto &messages = m_chat->state().messages;
    // Forgetting the last id here lets the first reply after an emptied conversation count as new.
    if (messages.isEmpty()) {
        m_lastId.clear();
        m_lastTyping = false;
        return;
    }
    const Message &last = messages.last();
    const bool finishedReply = !last.isTyping && last.role == MessageRole::agent &&
                               last.type != MessageType::systemEvent && last.type != MessageType::toolCall;
    // Take a placeholder "a" that is typing: it is recorded but not finished. When "a" stops
    // typing, m_lastTyping is still true and the reply counts. A later change to "a", such as a
    // decided proposal, finds the same id and false, and stays silent.
    const bool fresh = last.id != m_lastId || m_lastTyping;
    // Recorded on silent calls too, or the next change to an old reply would pass as a new one.
    m_lastId = last.id;
    m_lastTyping = last.isTyping;
    if (announce && finishedReply && fresh) {
        Q_EMIT replyFinished();
        speakReply(last.content);
    }
}

// Reads a finished reply aloud in the agent's voice, when voice has started
// (the voice bar starts it) and the user has spoken replies on.
void ChatScreenModel::speakReply(const QString &text) {
    // exists() is asked before read(), so that a finished reply does not itself bring the voice
    // state into being.
    if (!m_container || m_container->isDisposed() || !m_container->exists(voiceStateProvider)) return;
    const Agent *a = agent();
    // Values the agent leaves unset, or an agent that is not found, are passed as empty strings
    // and nullopt.
    detach(m_container->read(voiceStateProvider)
               .speakReply(text, a ? a->ttsVoiceName.value_or(QString()) : QString(),
                           a ? a->ttsLocale.value_or(QString()) : QString(), a ? a->ttsPitch : std::nullopt,
                           a ? a->ttsRate : std::nullopt),
           "ChatScreen");
}

// Null means either no notifier or no list yet. The pointer leads into the notifier's state, so
// use it at once and do not keep it.
const QList<Agent> *ChatScreenModel::agents() const { return m_agents ? m_agents->state().value() : nullptr; }

// The result points into the list from agents() and must not be kept across a co_await or a change
// of that list.
const Agent *ChatScreenModel::agent() const {
    if (const auto *list = agents())
        for (const Agent &a : *list)
            if (a.id == m_agentId) return &a;
    return nullptr;
}

// Having no chat bound counts as loading, not as an error.
bool ChatScreenModel::loading() const { return !m_chat || m_chat->isLoading(); }

QString ChatScreenModel::error() const { return m_chat ? m_chat->errorText() : QString(); }

// The order is that of the session's participants, not of the agent list. Ids with no matching
// agent are left out, so the result can be shorter than the participant list.
QList<Agent> ChatScreenModel::participantAgents() const {
    QList<Agent> out;
    if (!m_chat || !m_chat->isReady()) return out;
    const auto *list = agents();
    if (!list) return out;
    for (const QString &id : m_chat->state().participants()) {
        for (const Agent &a : *list) {
            if (a.id != id) continue;
            out.append(a);
            break;
        }
    }
    return out;
}

// While loading, the agent's own name stands in. Once the chat is ready the known participants
// decide: none gives "Chat", one gives its name, three give "3 agents".
QString ChatScreenModel::title() const {
    const QString fallback = QStringLiteral("Agent");
    if (!m_chat || m_chat->isLoading()) return agent() ? agent()->name : fallback;
    if (!m_chat->errorText().isEmpty()) return fallback;
    const QList<Agent> known = participantAgents();
    if (known.isEmpty()) return QStringLiteral("Chat");
    if (known.size() == 1) return known.first().name;
    return QStringLiteral("%1 agents").arg(known.size());
}

QString ChatScreenModel::subtitle() const {
    const QList<Agent> known = participantAgents();
    // Several participants, or none known, have no single role to show.
    if (known.size() != 1) return {};
    return known.first().role;
}

QString ChatScreenModel::agentName() const { return agent() ? agent()->name : QString(); }

bool ChatScreenModel::canDelegate() const {
    const Agent *a = agent();
    return a && a->permissions.canDelegate;
}

QVariantMap ChatScreenModel::pendingApproval() const {
    // An empty map tells the view that no approval is waiting.
    if (!m_chat || !m_chat->state().pendingApproval) return {};
    const PendingToolApproval &p = *m_chat->state().pendingApproval;
    return {{QStringLiteral("id"), p.approvalId},
            {QStringLiteral("agentName"), p.agentName},
            {QStringLiteral("toolName"), p.toolName},
            {QStringLiteral("input"), p.input}};
}

// A missing or disposed container counts as still loading. offlineMock() and orphanText() rely on
// this: they read from m_container only after this has returned false.
bool ChatScreenModel::keysLoading() const {
    return !m_container || m_container->isDisposed() || m_container->read(llmSettingsProvider).isLoading;
}

// While the keys are loading the answer is false, so the offline state is not shown briefly at
// every start.
bool ChatScreenModel::offlineMock() const {
    return !keysLoading() && m_container->read(llmSettingsProvider).configuredProviderIds().isEmpty();
}

QString ChatScreenModel::orphanText() const {
    const Agent *a = agent();
    if (!a || keysLoading()) return {};
    const auto orphan = orphanProviderDescription(a->modelId, m_container->read(llmProviderRegistryProvider));
    if (!orphan) return {};
    return QStringLiteral("This agent is set to a ") + orphan->modelProvider +
           QStringLiteral(" model but no key is set — using ") + orphan->fallbackLabel +
           QStringLiteral(" instead. Tap to add a key in Settings.");
}

// Builds the rows anew, encoding the pictures again, so call it only when m_pending has changed.
// The id tells sync() which row is which.
void ChatScreenModel::syncPendingRows() {
    QList<QVariantMap> rows;
    for (const auto &a : std::as_const(m_pending)) rows.append(attachmentRow(a));
    m_pendingRows.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
}

bool ChatScreenModel::send(const QString &text) {
    // Refused (the composer keeps the text) until the chat can take it.
    if (!m_chat || keysLoading() || !m_chat->acceptsMessages()) return false;
    const QString trimmed = text.trimmed();
    // Attachments may go without text, but blank text alone is refused.
    if (trimmed.isEmpty() && m_pending.isEmpty()) return false;
    // Taken out before sending, so a second call cannot send the same attachments again.
    const QList<MessageAttachment> attachments = std::exchange(m_pending, {});
    if (!attachments.isEmpty()) {
        syncPendingRows();
        Q_EMIT attachmentsChanged();
    }
    // The message is sent in the background: true means it was handed over, not that a reply or
    // even the sending has succeeded.
    detach(m_chat->sendMessage(trimmed, attachments), "ChatScreen");
    return true;
}

void ChatScreenModel::approveTool(const QString &approvalId) {
    if (m_chat) m_chat->approveTool(approvalId);
}

void ChatScreenModel::denyTool(const QString &approvalId) {
    if (m_chat) m_chat->denyTool(approvalId);
}

void ChatScreenModel::resolveProposal(const QString &messageId, const QString &proposalId, const QString &decision,
                                      const QString &payloadJson) {
    // Any decision text other than "modify" and "decline" is taken as a confirmation.
    int kind = decision == QLatin1String("modify")    ? int(ProposalDecision::modify)
               : decision == QLatin1String("decline") ? int(ProposalDecision::decline)
                                                      : int(ProposalDecision::confirm);
    detach(resolveTask(messageId, proposalId, kind, payloadJson), "ChatScreen");
}

// While the screen lives, each way out emits proposalDecided once, so the view can end its waiting
// state on failure too. The strings are taken by value because they must last across the wait.
QCoro::Task<> ChatScreenModel::resolveTask(QString messageId, QString proposalId, int decision, QString payloadJson) {
    QPointer self = this;
    // A copy of its own keeps the chat alive during the wait, even if bindChat() lets m_chat go
    // meanwhile.
    std::shared_ptr<ChatNotifier> chat = m_chat;
    if (!chat) {
        Q_EMIT proposalDecided(proposalId, false);
        co_return;
    }
    std::optional<OrderedJson> payload;
    // The payload is parsed only for a modification; for the other decisions it stays empty,
    // whatever text was passed. Text that does not parse ends here and the chat is not asked.
    if (decision == int(ProposalDecision::modify)) {
        try {
            payload = parseOrderedJson(payloadJson);
        } catch (const std::exception &e) {
            chatScreenModelLog.warning(QStringLiteral("modified values are not JSON: ") + QString::fromUtf8(e.what()));
            Q_EMIT proposalDecided(proposalId, false);
            co_return;
        }
    }
    bool ok = true;
    try {
        // Both the call and the wait stand inside the try, so an exception from either becomes ok
        // = false.
        auto call = chat->resolveProposal(ProposalDecision(decision), messageId, proposalId, payload);
        co_await std::move(call);
    } catch (const std::exception &e) {
        ok = false;
        chatScreenModelLog.error(QStringLiteral("storing the decision failed"), e);
    }
    // The log and the chat do not need the screen, but the signal does, and it may have been
    // closed during the wait.
    if (self) Q_EMIT self->proposalDecided(proposalId, ok);
}

void ChatScreenModel::delegateTask(const QString &task, const QString &targetAgentId) {
    if (m_chat) detach(m_chat->delegate(task, targetAgentId), "ChatScreen");
}

void ChatScreenModel::addAgent(const QString &agentId) {
    if (m_chat) detach(m_chat->addAgentToSession(agentId), "ChatScreen");
}

// Offers agents that exist in the list and are named as a target by one of this agent's rules. The
// agent itself is skipped even if a rule names it.
QVariantList ChatScreenModel::delegateCandidates() const {
    QVariantList out;
    const Agent *self = agent();
    const auto *list = agents();
    if (!self || !list) return out;
    for (const Agent &a : *list) {
        if (a.id == self->id) continue;
        const bool target = std::any_of(self->delegationRules.cbegin(), self->delegationRules.cend(),
                                        [&](const DelegationRule &r) { return r.targetAgentId == a.id; });
        if (target) out.append(QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}});
    }
    return out;
}

QVariantList ChatScreenModel::addAgentCandidates() const {
    QVariantList out;
    const auto *list = agents();
    if (!list || !m_chat || !m_chat->isReady()) return out;
    const QStringList participants = m_chat->state().participants();
    for (const Agent &a : *list) {
        if (participants.contains(a.id)) continue;
        // A title of blanks only counts as missing, and the trimmed role is shown instead.
        const QString title = a.title.value_or(QString()).trimmed();
        out.append(QVariantMap{{QStringLiteral("id"), a.id},
                               {QStringLiteral("name"), a.name},
                               {QStringLiteral("photo"), a.avatarBytes.value_or(QString())},
                               {QStringLiteral("subtitle"), title.isEmpty() ? a.role.trimmed() : title}});
    }
    return out;
}

// Drafts live in the container under the agent's id, so they outlast this screen and switching
// agents does not mix them up.
QString ChatScreenModel::draft() const {
    if (!m_container || m_agentId.isEmpty()) return {};
    return m_container->read(chatDraftsProvider).draftFor(m_agentId);
}

void ChatScreenModel::setDraft(const QString &text) {
    if (m_container && !m_agentId.isEmpty()) m_container->read(chatDraftsProvider).setDraft(m_agentId, text);
}

// take() is called once here, and the text travels by signal, so connect to prefillTaken before
// calling this.
void ChatScreenModel::takePrefill() {
    if (!m_container) return;
    const std::optional<QString> text = m_container->read(chatPrefillProvider).take();
    if (text && !text->isEmpty()) Q_EMIT prefillTaken(*text);
}

void ChatScreenModel::showMessage(const QString &text) {
    // Coroutines call this late, when the container may already be disposed; the text is then
    // dropped.
    if (m_container && !m_container->isDisposed()) m_container->read(messageBarProvider).show(text);
}

void ChatScreenModel::addBytes(const QByteArray &bytes, const QString &fileName) {
    detach(addBytesTask(bytes, fileName), "ChatScreen");
}

QCoro::Task<> ChatScreenModel::addBytesTask(QByteArray bytes, QString fileName) {
    QPointer self = this;
    // The manager is a local of the coroutine and so stays alive until the wait below is over.
    ChatAttachmentManager manager;
    auto made = manager.fromBytes(std::move(bytes), fileName);
    const std::optional<MessageAttachment> attachment = co_await std::move(made);
    if (!self) co_return;
    if (!attachment) {
        showMessage(QStringLiteral("Couldn't attach ") + fileName + QStringLiteral(" (unsupported or too large)."));
        co_return;
    }
    // Attachments join in the order they finish, not the order they were started. A caller that
    // needs a fixed order has to await each task in turn.
    m_pending.append(*attachment);
    syncPendingRows();
    Q_EMIT attachmentsChanged();
}

// The lambda captures nothing and takes its data as parameters: the lambda object is gone after
// the first wait, while parameters live on in the coroutine. The other lambdas given to detach()
// follow the same rule.
void ChatScreenModel::addFiles(const QList<QUrl> &urls) {
    // One after another in the picked order.
    detach(
        [](QPointer<ChatScreenModel> self, QList<QUrl> urls) -> QCoro::Task<> {
            for (const QUrl &url : urls) {
                if (!self) co_return;
                const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
                const FileRead file = co_await readForAttaching(path);
                if (!self) co_return;
                if (!file.error.isEmpty()) continue;  // neither bytes nor a readable path
                // Awaited before the next file is read, which keeps the picked order and holds one
                // file at a time in this loop.
                co_await self->addBytesTask(file.bytes, lastPathSegment(path));
            }
        }(this, urls),
        "ChatScreen");
}

void ChatScreenModel::addDropped(const QList<QUrl> &urls, const QVariant &png, const QVariant &jpeg) {
    detach(
        [](QPointer<ChatScreenModel> self, QList<QUrl> urls, QByteArray png, QByteArray jpeg) -> QCoro::Task<> {
            bool any = false;
            for (const QUrl &url : urls) {
                if (!self || !url.isLocalFile()) continue;
                // Set before the read, so a dropped file that cannot be read gives its message and
                // the image data is not attached in its place.
                any = true;
                const FileRead file = co_await readForAttaching(url.toLocalFile());
                if (!self) co_return;
                if (!file.error.isEmpty()) {
                    self->showMessage(QStringLiteral("Couldn't read dropped file: ") + file.error);
                    continue;
                }
                co_await self->addBytesTask(file.bytes, lastPathSegment(url.toLocalFile()));
            }
            if (any || !self) co_return;
            // Image data is used only when no local file came with the drop. If both formats are
            // there, PNG wins and JPEG is ignored, so one picture is not attached twice.
            if (!png.isEmpty()) co_await self->addBytesTask(png, QStringLiteral("dropped-image.png"));
            else if (!jpeg.isEmpty()) co_await self->addBytesTask(jpeg, QStringLiteral("dropped-image.jpg"));
        }(this, urls, png.toByteArray(), jpeg.toByteArray()),
        "ChatScreen");
}

// True means the clipboard held an image, not that it is attached yet. On false the caller can go
// on with an ordinary text paste.
bool ChatScreenModel::pasteImage() {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // The clipboard has to be read here on the UI thread; only the encoding moves to the
    // background, with the lambda owning the image.
    QImage image = clipboard->image();
    if (image.isNull()) return false;
    // A screen-sized picture takes a while to encode: that happens off the UI thread.
    detach(
        [](QPointer<ChatScreenModel> self, QImage image) -> QCoro::Task<> {
            auto encode = [image = std::move(image)] {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                return png;
            };
            const QByteArray png = co_await runInBackground(std::move(encode));
            if (self) co_await self->addBytesTask(png, QStringLiteral("pasted-image.png"));
        }(this, std::move(image)),
        "ChatScreen");
    return true;
}

// An unknown id changes nothing and sends no signal.
void ChatScreenModel::removeAttachment(const QString &attachmentId) {
    const auto removed = m_pending.removeIf([&](const MessageAttachment &a) { return a.id == attachmentId; });
    if (removed == 0) return;
    syncPendingRows();
    Q_EMIT attachmentsChanged();
}

void ChatScreenModel::composerTextChanged(const QString &text) {
    if (const std::optional<QString> url = m_linkOffer.onTextChanged(text)) Q_EMIT linkOffered(*url);
}

void ChatScreenModel::fetchLink(const QString &url) {
    if (!m_container || m_container->isDisposed()) return;
    showMessage(QStringLiteral("Fetching ") + url + QStringLiteral("…"));
    detach(
        [](QPointer<ChatScreenModel> self, std::shared_ptr<UrlFetchService> fetcher, QString url) -> QCoro::Task<> {
            // The coroutine holds the fetcher by shared pointer, so it stays alive for the whole
            // fetch even if the container lets go of it.
            const std::optional<UrlFetchResult> page = co_await fetcher->fetch(url);
            if (!self) co_return;  // the chat screen is gone: nothing to attach to
            if (!page) {
                self->showMessage(QStringLiteral("Couldn't fetch ") + url +
                                  QStringLiteral(". The agent will see the URL as plain text."));
                co_return;
            }
            // The page goes through the same path as a picked file, so the type and size checks of
            // addBytesTask() apply to it too.
            const LinkAttachment file = linkAttachment(*page);
            co_await self->addBytesTask(file.text.toUtf8(), file.fileName);
        }(this, m_container->hold(urlFetchServiceProvider), url),
        "ChatScreen");
}

void ChatScreenModel::back() {
    if (m_container) smartBack(m_container->read(routerProvider));
}

void ChatScreenModel::openSearch() {
    if (m_container) m_container->read(routerProvider).push(QStringLiteral("/chat-search"));
}

void ChatScreenModel::openSettings() {
    if (m_container) m_container->read(routerProvider).push(QStringLiteral("/settings"));
}

} // namespace corvanell
