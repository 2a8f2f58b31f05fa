/*
 * Keeps a conversation as a list with the oldest message first and shows its newest part as rows
 * counted from the newest, so callers' positions are converted on the way in. Inserts, removals
 * and resets reach the view at once. A change to a shown row is stored at once, but its
 * announcement waits in m_dirty and m_textDirty until the frame timer or flush() runs announce().
 * Those two sets are keyed by source row, so anything that shifts source rows must flush or clear
 * them first. The limits on how often text and spoken text go out are keyed by message id instead
 * and survive such shifts.
 */
#include "features/chat/viewmodels/chat_message_list_model.h"

#include "core/utils/clock.h"

#include <QVariantMap>

namespace corvanell {

// An absent page count becomes an invalid QVariant, which QML can tell apart from a count of 0.
QVariantMap attachmentRow(const MessageAttachment &a) {
    QVariantMap row{{QStringLiteral("id"), a.id},
                    {QStringLiteral("kind"), enumName(messageAttachmentKindNames, a.kind)},
                    {QStringLiteral("displayName"), a.displayName},
                    {QStringLiteral("sizeBytes"), a.sizeBytes},
                    {QStringLiteral("pageCount"), a.pageCount ? QVariant(*a.pageCount) : QVariant()}};
    // The "image" key exists only for an image that has bytes. With an empty media type and the
    // bytes "abc" it becomes "data:image/png;base64,YWJj".
    if (a.kind == MessageAttachmentKind::image && !a.bytes.isEmpty())
        row.insert(QStringLiteral("image"), QStringLiteral("data:%1;base64,%2")
                                                .arg(a.mediaType.isEmpty() ? QStringLiteral("image/png") : a.mediaType,
                                                     QString::fromLatin1(a.bytes.toBase64())));
    return row;
}

namespace {

QVariantList attachmentsOf(const Message &m) {
    QVariantList out;
    for (const MessageAttachment &a : m.attachments) out.append(attachmentRow(a));
    return out;
}

QVariantList proposalsOf(const Message &m) {
    QVariantList out;
    for (const MessageActionProposal &p : m.proposals)
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("kind"), enumName(proposalKindNames, p.kind)},
                               {QStringLiteral("title"), p.title},
                               {QStringLiteral("description"), p.description},
                               {QStringLiteral("state"), enumName(proposalStateNames, p.state)},
                               {QStringLiteral("payload"), toCompactText(p.payload)},
                               {QStringLiteral("modifyOptions"), toCompactText(p.modifyOptions)}});
    return out;
}

// The order decides: a tool call whose role is system is a "system" row, not a "tool" row. Types
// not named here, delegations among them, end as bubbles.
QString rowKindOf(const Message &m) {
    if (m.role == MessageRole::system || m.type == MessageType::systemEvent) return QStringLiteral("system");
    if (m.type == MessageType::toolCall) return QStringLiteral("tool");
    return QStringLiteral("bubble");
}

// An empty text counts as not visible, as does one made of spaces and line breaks only.
bool hasVisibleText(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}

} // namespace

bool ChatMessageListModel::drawsMarkdown(const Message &m) {
    return m.role != MessageRole::user && rowKindOf(m) == QLatin1String("bubble");
}

ChatMessageListModel::ChatMessageListModel(QObject *parent) : QAbstractListModel(parent) {
    // Single shot: changeAt() starts it when a change is waiting, so an idle conversation causes
    // no wakeups.
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameIntervalMs);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &ChatMessageListModel::flushDue);
}

// Pending changes are dropped, not announced: the model reset makes the view read its rows again
// anyway. The waits and times go too, as they belong to the messages being replaced.
void ChatMessageListModel::reset(QList<Message> messages) {
    beginResetModel();
    m_dirty.clear();
    m_textDirty.clear();
    m_spokenLater.clear();
    m_spokenAt.clear();
    m_frame.stop();
    m_spokenWait.reset();
    m_textAt.clear();
    m_textWait.reset();
    m_olderAsked = false;
    m_oldestMade = false;
    m_all = std::move(messages);
    // A list of its own: sharing the engine's would make the next message
    // (theirs or ours) copy the whole conversation, at every send.
    m_all.detach();
    // With a page size of 50, 120 messages give 50 rows and 7 messages give 7.
    m_shown = std::min<int>(int(m_all.size()), m_pageSize);
    endResetModel();
    Q_EMIT countsChanged();
}

void ChatMessageListModel::insertAt(int sourceRow, const Message &message) {
    flush();  // pending rows are counted from the old layout
    // A position outside the list is moved to the nearest end instead of being refused, unlike in
    // changeAt() and removeAt().
    sourceRow = std::clamp(sourceRow, 0, int(m_all.size()));
    // With five messages held, source row 5 (an append) gives row 0, and source row 2 gives row 3.
    const int row = int(m_all.size()) - sourceRow;  // its row once inserted
    // A row equal to m_shown still counts as shown, or the first message of an empty list would
    // stay hidden. Beyond that only the counts change: shown rows are numbered from the newest end
    // and keep their numbers.
    if (row > m_shown) {  // among the older messages not shown yet
        m_all.insert(sourceRow, message);
        Q_EMIT countsChanged();
        return;
    }
    beginInsertRows({}, row, row);
    m_all.insert(sourceRow, message);
    ++m_shown;
    endInsertRows();
    Q_EMIT countsChanged();
}

// Shown rows keep their numbers, but each source row grows by the size of `older`, so changes
// still pending under the old numbers have to go out first.
void ChatMessageListModel::prependOlder(const QList<Message> &older) {
    if (older.isEmpty()) return;
    flush();  // pending rows are counted from the old layout
    QList<Message> all;
    all.reserve(older.size() + m_all.size());
    all.append(older);
    all.append(m_all);
    m_all = std::move(all);
    Q_EMIT countsChanged();
    // The request is cleared before loadOlder() runs, so that call can ask the owner again later.
    // An empty `older` returns above and leaves the request open until setSourceHasOlder(false)
    // ends it.
    if (std::exchange(m_olderAsked, false)) loadOlder();
}

void ChatMessageListModel::setSourceHasOlder(bool hasOlder) {
    if (hasOlder == m_sourceHasOlder) return;
    m_sourceHasOlder = hasOlder;
    if (!hasOlder) m_olderAsked = false;
    Q_EMIT countsChanged();
}

// `old` refers into m_all, so the comparisons must come before the new message is stored over it.
void ChatMessageListModel::changeAt(int sourceRow, const Message &message) {
    if (sourceRow < 0 || sourceRow >= m_all.size()) return;
    // Only the roles whose values changed are announced: a streamed chunk
    // touches the text (and the typing flag once), not the lists of the row.
    const Message &old = m_all.at(sourceRow);
    const bool markdown = drawsMarkdown(message);
    const bool textChanged = old.content != message.content;
    QList<int> roles;
    if (textChanged) {
        roles << ContentRole << AccessibleTextRole;
        if (!markdown) roles << PlainTextRole;
        if (hasVisibleText(old.content) != hasVisibleText(message.content)) roles << HasTextRole;
    }
    if (old.isTyping != message.isTyping) roles << IsTypingRole;
    const bool rest = old.id != message.id || old.role != message.role || old.type != message.type ||
                      old.agentId != message.agentId || old.toolName != message.toolName ||
                      old.toolInput != message.toolInput || old.toolOutput != message.toolOutput ||
                      old.toolIsError != message.toolIsError || old.injectedSkillIds != message.injectedSkillIds ||
                      old.attachments != message.attachments || old.proposals != message.proposals;
    // Stored even when nothing is announced: a row not shown yet is read from here once
    // loadOlder() reveals it.
    m_all[sourceRow] = message;
    if (rowOfSource(sourceRow) >= m_shown || (roles.isEmpty() && !rest)) return;
    if (textChanged && markdown) m_textDirty.insert(sourceRow);
    // A list holding just -1 replaces whatever roles were gathered before, and later roles are not
    // merged into it. Otherwise roles add up without duplicates: two text chunks within one frame
    // leave ContentRole in the list once.
    QList<int> &pending = m_dirty[sourceRow];
    if (rest) {
        pending = {-1};  // every role
    } else if (pending != QList<int>{-1}) {
        for (int r : roles)
            if (!pending.contains(r)) pending << r;
    }
    // A running timer is left alone. Restarting it would let chunks that come faster than the
    // interval put off the announcement for as long as they stream.
    if (!m_frame.isActive()) m_frame.start();
}

// The flush comes before the row is worked out and removed, while the pending source rows still
// match the list.
void ChatMessageListModel::removeAt(int sourceRow) {
    if (sourceRow < 0 || sourceRow >= m_all.size()) return;
    flush();
    const int row = rowOfSource(sourceRow);
    if (row >= m_shown) {
        m_all.removeAt(sourceRow);
        Q_EMIT countsChanged();
        return;
    }
    beginRemoveRows({}, row, row);
    m_all.removeAt(sourceRow);
    // No older message moves up to fill the gap: with 120 held and 50 shown, 119 and 49 remain.
    --m_shown;
    endRemoveRows();
    Q_EMIT countsChanged();
}

void ChatMessageListModel::setAgents(QHash<QString, ChatRowAgent> agents) {
    m_agents = std::move(agents);
    // With no rows there is no valid index to announce. The announcement skips the pending sets
    // and goes out at once.
    if (m_shown > 0)
        Q_EMIT dataChanged(index(0), index(m_shown - 1),
                           {AgentNameRole, AgentKnownRole, AgentPhotoRole, AccessibleTextRole});
}

// This lifts the text interval only. Spoken text still goes through spokenTextDue() and may be
// held back.
void ChatMessageListModel::flush() { announce(true); }

void ChatMessageListModel::flushDue() { announce(false); }

namespace {
// Roles a text change alone announces.
bool onlyText(const QList<int> &roles) {
    // HasTextRole and IsTypingRole are left out on purpose of this test: a text that first becomes
    // visible, or typing that ends, is announced without waiting. The -1 entry fails the test as
    // well.
    return std::all_of(roles.cbegin(), roles.cend(), [](int r) {
        return r == ChatMessageListModel::ContentRole || r == ChatMessageListModel::AccessibleTextRole ||
               r == ChatMessageListModel::PlainTextRole;
    });
}
} // namespace

void ChatMessageListModel::announce(bool all) {
    m_frame.stop();
    if (m_dirty.isEmpty() && m_textDirty.isEmpty()) return;
    // Both sets are emptied before any signal goes out, so a slot that calls changeAt() adds to
    // fresh sets and not to the ones being walked here.
    QHash<int, QList<int>> dirty = std::exchange(m_dirty, {});
    QSet<int> texts = std::exchange(m_textDirty, {});
    const qint64 now = clock().nowMs();
    // Texts announced less than an interval ago wait (a clock set back holds
    // nothing); anything else pending on their row goes now, with the text.
    qint64 wait = 0;
    for (auto it = dirty.begin(); !all && it != dirty.end();) {
        const int row = rowOfSource(it.key());
        const auto last = row >= 0 && row < m_shown ? m_textAt.constFind(m_all.at(it.key()).id) : m_textAt.constEnd();
        // If a text went out at 1000 and it is now 1010, 1000 + 33 - 1010 leaves 23 ms. At 1040
        // the result is -7 and the text is due.
        const qint64 left = last == m_textAt.constEnd() || now < *last ? 0 : *last + kTextIntervalMs - now;
        if (left <= 0 || !onlyText(it.value())) {
            ++it;
            continue;
        }
        // A held row goes back among the pending ones, where later chunks merge into it. The
        // shortest remaining time sets the wait: of 23 and 9 ms, 9 is used.
        m_dirty.insert(it.key(), it.value());
        if (texts.remove(it.key())) m_textDirty.insert(it.key());
        wait = wait > 0 ? std::min(wait, left) : left;
        it = dirty.erase(it);
    }
    // The Markdown blocks first: the row's other roles (the text appearing
    // or the typing dots going) then show text that is already there.
    for (int source : texts) {
        if (rowOfSource(source) < 0 || rowOfSource(source) >= m_shown) continue;
        const Message &m = m_all.at(source);
        Q_EMIT messageTextChanged(m.id, m.content);
    }
    int announced = 0;
    for (auto it = dirty.cbegin(); it != dirty.cend(); ++it) {
        const int row = rowOfSource(it.key());
        if (row < 0 || row >= m_shown) continue;
        const QString &id = m_all.at(it.key()).id;
        QList<int> roles = it.value();
        // Announcing the whole row counts as announcing its text, so the next chunk's interval
        // starts here too.
        if (roles.contains(ContentRole) || roles == QList<int>{-1}) m_textAt.insert(id, now);
        // The whole row includes the spoken text, so one held back for this id is no longer
        // needed.
        if (roles == QList<int>{-1}) {
            m_spokenAt.insert(id, now);
            m_spokenLater.remove(id);
            Q_EMIT dataChanged(index(row), index(row));
        } else {
            // spokenTextDue() either records the time or schedules the text for later, so it must
            // be called just once for a row here.
            if (roles.contains(AccessibleTextRole) && !spokenTextDue(id)) roles.removeOne(AccessibleTextRole);
            if (roles.isEmpty()) continue;
            Q_EMIT dataChanged(index(row), index(row), roles);
        }
        ++announced;
    }
    // The number can be 0, when all that was pending has been held back.
    Q_EMIT flushed(announced);
    // Last, so that a clock that calls at once finds the rows as they are now.
    if (m_dirty.isEmpty()) m_textWait.reset();
    // One wait serves all held texts. When it ends, flushDue() works out afresh which are due and
    // starts another wait for the rest.
    if (wait > 0 && !m_textWait) {
        m_textWait = std::make_unique<QObject>();
        clock().callAfter(std::chrono::milliseconds(wait), m_textWait.get(), [this] {
            // Later: this runs inside the wait's own call.
            if (m_textWait) m_textWait.release()->deleteLater();
            // m_textWait is null by now, which lets announce() create the next wait.
            flushDue();
        });
    }
}

Clock &ChatMessageListModel::clock() const {
    static SystemClock system;
    return m_clockSeam ? *m_clockSeam : system;
}

bool ChatMessageListModel::spokenTextDue(const QString &id) {
    const qint64 now = clock().nowMs();
    const auto last = m_spokenAt.constFind(id);
    // A clock set back (the system's time changed) does not hold a text back.
    if (last == m_spokenAt.constEnd() || now - *last >= kSpokenIntervalMs || now < *last) {
        // A text with no recorded time is due at once, so the first piece of a reply is not
        // delayed.
        m_spokenAt.insert(id, now);
        return true;
    }
    // Only the id is kept. The text is read when it is announced, so several chunks within one
    // interval end in one announcement of the latest text.
    m_spokenLater.insert(id);
    if (!m_spokenWait) {
        m_spokenWait = std::make_unique<QObject>();
        // Last announced at 1000 and asked again at 1100, the text waits 250 - 100 = 150 ms.
        clock().callAfter(std::chrono::milliseconds(kSpokenIntervalMs - (now - *last)), m_spokenWait.get(),
                          [this] { announceSpokenLater(); });
    }
    return false;
}

void ChatMessageListModel::announceSpokenLater() {
    // Later: this runs inside the wait's own call.
    if (m_spokenWait) m_spokenWait.release()->deleteLater();
    // The set is taken out first because spokenTextDue() may put an id back while this loop runs.
    // Ids no longer shown are dropped.
    for (const QString &id : std::exchange(m_spokenLater, {})) {
        const int row = rowOf(id);
        if (row >= 0 && spokenTextDue(id)) Q_EMIT dataChanged(index(row), index(row), {AccessibleTextRole});
    }
}

bool ChatMessageListModel::loadOlder() {
    if (m_shown >= m_all.size()) {
        // m_olderAsked keeps repeated scrolling from asking the owner again before the first
        // request is answered.
        if (m_sourceHasOlder && !m_olderAsked) {
            m_olderAsked = true;
            Q_EMIT olderWanted();
        }
        return false;
    }
    // With 120 held and a page of 50, the shown count goes from 50 to 100 and then to 120, the
    // last step adding rows 100 to 119.
    const int add = std::min<int>(m_pageSize, int(m_all.size()) - m_shown);
    beginInsertRows({}, m_shown, m_shown + add - 1);
    m_shown += add;
    m_oldestMade = false;  // the new oldest row is not made yet
    endInsertRows();
    Q_EMIT countsChanged();
    return true;
}

// The search starts at the newest row, so a reply being streamed is usually found at once. A
// message held but not shown gives -1.
int ChatMessageListModel::rowOf(const QString &messageId) const {
    for (int row = 0; row < m_shown; ++row)
        if (m_all.at(sourceRowOf(row)).id == messageId) return row;
    return -1;
}

QString ChatMessageListModel::textOf(const QString &messageId) const {
    const int row = rowOf(messageId);
    return row < 0 ? QString() : messageAtRow(row).content;
}

int ChatMessageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_shown; }

bool ChatMessageListModel::canFetchMore(const QModelIndex &parent) const {
    return !parent.isValid() && m_oldestMade && hasOlder();
}

void ChatMessageListModel::fetchMore(const QModelIndex &parent) {
    if (!parent.isValid()) loadOlder();
}

QVariant ChatMessageListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_shown) return {};
    // Reading any role of the last shown row sets the flag that canFetchMore() waits for.
    // loadOlder() clears it for the next page.
    if (index.row() == m_shown - 1) m_oldestMade = true;
    const Message &m = m_all.at(sourceRowOf(index.row()));
    // The end iterator stands both for a message without an agent id and for an agent not in
    // m_agents.
    const auto agent = m.agentId ? m_agents.constFind(*m.agentId) : m_agents.constEnd();
    switch (role) {
    case IdRole: return m.id;
    case ContentRole: return m.content;
    case RoleNameRole: return enumName(messageRoleNames, m.role);
    case TypeNameRole: return enumName(messageTypeNames, m.type);
    case RowKindRole: return rowKindOf(m);
    case AgentIdRole: return m.agentId.value_or(QString());
    case AgentNameRole: return agent != m_agents.constEnd() ? agent->name : QString();
    case AgentKnownRole: return agent != m_agents.constEnd();
    case AgentPhotoRole: return agent != m_agents.constEnd() ? agent->photo : QString();
    case IsUserRole: return m.role == MessageRole::user;
    case IsDelegationRole: return m.type == MessageType::delegation || m.type == MessageType::delegationResponse;
    case IsTypingRole: return m.isTyping;
    case ToolNameRole: return m.toolName.value_or(QString());
    // A missing input is an invalid QVariant, not an empty string, so the view can tell the two
    // apart.
    case ToolInputRole: return m.toolInput ? QVariant(*m.toolInput) : QVariant();
    case ToolOutputRole: return m.toolOutput ? QVariant(*m.toolOutput) : QVariant();
    case ToolIsErrorRole: return m.toolIsError;
    case AttachmentsRole: return attachmentsOf(m);
    case ProposalsRole: return proposalsOf(m);
    case InjectedSkillIdsRole: return m.injectedSkillIds;
    case HasTextRole: return hasVisibleText(m.content);
    case PlainTextRole: return drawsMarkdown(m) ? QString() : m.content;
    case AccessibleTextRole:
        // The user test comes first, so an agent id on a user's message does not change the
        // prefix. An unknown agent gives the bare text.
        if (m.role == MessageRole::user) return QStringLiteral("You: ") + m.content;
        return agent != m_agents.constEnd() ? agent->name + QStringLiteral(": ") + m.content : m.content;
    default: return {};
    }
}

// QML delegates reach roles by these names, so renaming one here breaks the bindings that use it
// without a compile error.
QHash<int, QByteArray> ChatMessageListModel::roleNames() const {
    return {{IdRole, "messageId"},       {ContentRole, "content"},         {RoleNameRole, "roleName"},
            {TypeNameRole, "typeName"},  {RowKindRole, "rowKind"},         {AgentIdRole, "agentId"},
            {AgentNameRole, "agentName"}, {AgentKnownRole, "agentKnown"},  {AgentPhotoRole, "agentPhoto"},
            {IsUserRole, "isUser"},      {IsDelegationRole, "isDelegation"}, {IsTypingRole, "isTyping"},
            {ToolNameRole, "toolName"},  {ToolInputRole, "toolInput"},     {ToolOutputRole, "toolOutput"},
            {ToolIsErrorRole, "toolIsError"}, {AttachmentsRole, "attachments"}, {ProposalsRole, "proposals"},
            {InjectedSkillIdsRole, "injectedSkillIds"}, {HasTextRole, "hasText"},
            {AccessibleTextRole, "accessibleText"}, {PlainTextRole, "plainText"}};
}

} // namespace corvanell
