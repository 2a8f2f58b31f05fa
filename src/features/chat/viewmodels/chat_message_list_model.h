#pragma once

#include "shared/models/message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class Clock;

// What a row shows of the agent who wrote it.
struct ChatRowAgent {
    QString name;
    QString photo;  // base64 PNG, or empty
};

// The rows of one conversation for a ListView drawn bottom to top: row 0 is
// the NEWEST message, so appending a message inserts row 0 and older pages
// arrive at the end of the model, where the view asks for more
// (`canFetchMore`/`fetchMore`) as the user scrolls up. Older rows are offered
// only once the view has made the oldest row shown (asked for its data): a
// view still laying out the newest rows does not pull in a second page.
//
// The model is fed by the conversation's owner with source rows (oldest
// first, as the engine counts them): `reset`, `insertAt`, `changeAt`,
// `removeAt`. Only the newest `pageSize` messages are shown at first; each
// fetch adds one page of older ones. A change of a shown row (a streamed
// chunk) is kept at once but announced at most once per frame interval:
// a burst of chunks becomes one dataChanged for that row, naming only the
// roles that changed. A row whose text alone changed is announced at most
// every `kTextIntervalMs` of the model's clock (each announcement lays out
// and draws the growing reply, and moves every row above it); a text held
// back is announced when its interval is up, so the last piece always shows.
//
// A reply drawn as Markdown (`drawsMarkdown`) does not hand its text to QML
// through a role: each text string QML holds costs a garbage collection of
// the whole scene once they add up, so a long reply growing at 50 chunks a
// second would collect all the time. Its blocks (`ChatMessageBlocks`) hear of
// the new text from here (`messageTextChanged`); its `plainText` stays empty.
// Its spoken text (`accessibleText`, the whole reply) is announced at most
// every `kSpokenIntervalMs` while it streams, and always once at the end.
// One attachment as the screen's rows show it: id, kind, name, size, page
// count, and a data address of the picture for an image.
QVariantMap attachmentRow(const MessageAttachment &attachment);

class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat screen's model")
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY countsChanged)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY countsChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ContentRole,
        RoleNameRole,   // "user", "agent", "system"
        TypeNameRole,   // "text", "delegation", …
        RowKindRole,    // "system", "tool", "bubble"
        AgentIdRole,
        AgentNameRole,  // "" when unknown
        AgentKnownRole,
        AgentPhotoRole,
        IsUserRole,
        IsDelegationRole,
        IsTypingRole,
        ToolNameRole,
        ToolInputRole,
        ToolOutputRole,
        ToolIsErrorRole,
        AttachmentsRole,  // list of {id, kind, displayName, sizeBytes, pageCount, image}
        ProposalsRole,    // list of {id, kind, title, description, state, payload, modifyOptions}
        InjectedSkillIdsRole,
        HasTextRole,         // the text is not blank
        AccessibleTextRole,  // "You: …" or "<agent>: …", for screen readers
        PlainTextRole,       // the text of a row drawn as plain text; "" for a row drawn as Markdown
    };

    static constexpr int kDefaultPageSize = 50;
    static constexpr int kFrameIntervalMs = 16;
    static constexpr int kSpokenIntervalMs = 250;
    static constexpr int kTextIntervalMs = 33;

    // Rows whose text is drawn as Markdown: the agents' bubbles.
    static bool drawsMarkdown(const Message &message);

    explicit ChatMessageListModel(QObject *parent = nullptr);

    // The time the spoken-text intervals are measured in (the system's until set).
    void setClock(Clock &clock) { m_clockSeam = &clock; }

    void setPageSize(int size) { m_pageSize = std::max(1, size); }
    int pageSize() const { return m_pageSize; }

    // Source rows: 0 is the oldest message.
    void reset(QList<Message> messages);
    void insertAt(int sourceRow, const Message &message);
    void changeAt(int sourceRow, const Message &message);
    void removeAt(int sourceRow);
    // Older messages the owner read, before every row held (source rows 0 …
    // n-1 from now on); shown at once when the view asked for them.
    void prependOlder(const QList<Message> &older);
    // Whether the owner has older messages than the rows held, still to be
    // read; when the view asks for more past the held rows, `olderWanted`.
    void setSourceHasOlder(bool hasOlder);
    void setAgents(QHash<QString, ChatRowAgent> agents);

    // Announces the pending row changes now (the frame timer does it otherwise).
    Q_INVOKABLE void flush();
    // What the frame timer runs: announces the pending changes, except the
    // texts announced less than kTextIntervalMs ago, which wait for their
    // interval (and are announced then).
    void flushDue();
    bool hasPendingChanges() const { return !m_dirty.isEmpty(); }

    int totalCount() const { return int(m_all.size()); }
    int shownCount() const { return m_shown; }
    bool hasOlder() const { return m_shown < m_all.size() || m_sourceHasOlder; }
    // Shows one more page of older messages (asks the owner for them past
    // the rows held); false when there were none to show now.
    Q_INVOKABLE bool loadOlder();
    const Message &messageAtRow(int row) const { return m_all.at(sourceRowOf(row)); }
    // The model row of a message id, or -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString &messageId) const;
    // The text of a shown message ("" when it is not shown).
    QString textOf(const QString &messageId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    void countsChanged();
    // Rows announced by one flush (for tests and measurements).
    void flushed(int rows);
    // The new text of a shown row drawn as Markdown, once per flush.
    void messageTextChanged(const QString &messageId, const QString &text);
    // The view wants rows older than every row held.
    void olderWanted();

private:
    int sourceRowOf(int row) const { return int(m_all.size()) - 1 - row; }
    int rowOfSource(int sourceRow) const { return int(m_all.size()) - 1 - sourceRow; }

    QList<Message> m_all;  // oldest first
    int m_shown = 0;
    // The view asked for the data of the oldest row shown (made its item):
    // only then does it get older rows by `canFetchMore`.
    mutable bool m_oldestMade = false;
    int m_pageSize = kDefaultPageSize;
    bool m_sourceHasOlder = false;
    bool m_olderAsked = false;  // shown as soon as the owner gives them
    QHash<QString, ChatRowAgent> m_agents;
    // The spoken text of `id` is due: announced now, or kept for later when
    // it was announced less than kSpokenIntervalMs ago.
    bool spokenTextDue(const QString &id);
    // The spoken texts held back: each is due by now (or waits again).
    void announceSpokenLater();
    Clock &clock() const;
    void announce(bool all);

    QHash<int, QList<int>> m_dirty;  // source row -> roles changed since the last flush
    QSet<int> m_textDirty;           // source rows drawn as Markdown whose text changed
    QSet<QString> m_spokenLater;     // ids whose spoken text waits for its interval
    QHash<QString, qint64> m_spokenAt;  // id -> when its spoken text was last announced
    QHash<QString, qint64> m_textAt;    // id -> when its changed text was last announced
    Clock *m_clockSeam = nullptr;
    QTimer m_frame;
    // While a held-back spoken text waits: deleting it cancels the wait.
    std::unique_ptr<QObject> m_spokenWait;
    // While a held-back text waits for its interval; deleting it cancels the wait.
    std::unique_ptr<QObject> m_textWait;
};

} // namespace corvanell
