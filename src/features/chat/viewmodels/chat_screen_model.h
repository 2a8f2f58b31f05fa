#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"
#include "features/chat/services/url_fetch_service.h"
#include "features/chat/viewmodels/chat_message_list_model.h"
#include "shared/models/message_attachment.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class ChatNotifier;
class AgentListNotifier;

// The chat screen of one agent (set `agentId`): the rows of its
// conversation, the header, the approval waiting for the user, the key
// banners, the composer's pending attachments and draft, and the commands
// the screen sends to the agent's chat engine. Follows the engine's row
// signals one row at a time.
class ChatScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    Q_PROPERTY(corvanell::ChatMessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY sessionChanged)
    Q_PROPERTY(QString error READ error NOTIFY sessionChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged)
    // The known participants; roles: id, name, photo, role.
    Q_PROPERTY(corvanell::RowListModelBase *headerAgents READ headerAgents CONSTANT)
    Q_PROPERTY(bool agentKnown READ agentKnown NOTIFY headerChanged)
    Q_PROPERTY(QString agentName READ agentName NOTIFY headerChanged)
    Q_PROPERTY(bool canDelegate READ canDelegate NOTIFY headerChanged)
    // {id, agentName, toolName, input}, or an empty map.
    Q_PROPERTY(QVariantMap pendingApproval READ pendingApproval NOTIFY pendingApprovalChanged)
    Q_PROPERTY(bool keysLoading READ keysLoading NOTIFY keysChanged)
    Q_PROPERTY(bool offlineMock READ offlineMock NOTIFY keysChanged)
    Q_PROPERTY(QString orphanText READ orphanText NOTIFY keysChanged)
    // Roles: id, kind, displayName, sizeBytes, pageCount, image.
    Q_PROPERTY(corvanell::RowListModelBase *pendingAttachments READ pendingAttachments CONSTANT)
    Q_PROPERTY(QString draft READ draft NOTIFY agentIdChanged)
public:
    explicit ChatScreenModel(QObject *parent = nullptr);
    ChatScreenModel(Container &container, QObject *parent = nullptr);
    ~ChatScreenModel() override;
    void classBegin() override;
    void componentComplete() override {}

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString &id);
    ChatMessageListModel *messages() { return &m_rows; }
    bool loading() const;
    QString error() const;
    QString title() const;
    QString subtitle() const;
    RowListModel<Agent> *headerAgents() { return &m_header; }
    bool agentKnown() const { return agent() != nullptr; }
    QString agentName() const;
    bool canDelegate() const;
    QVariantMap pendingApproval() const;
    bool keysLoading() const;
    bool offlineMock() const;
    QString orphanText() const;
    MapListModel *pendingAttachments() { return &m_pendingRows; }
    QString draft() const;

    // Sends the trimmed text with the pending attachments (which are
    // cleared) without waiting; false when nothing was sent (keys loading,
    // nothing to send).
    Q_INVOKABLE bool send(const QString &text);
    Q_INVOKABLE void approveTool(const QString &approvalId);
    Q_INVOKABLE void denyTool(const QString &approvalId);
    // `decision`: "confirm", "modify" (with `payloadJson`), "decline".
    // Ends with proposalDecided(proposalId, ok).
    Q_INVOKABLE void resolveProposal(const QString &messageId, const QString &proposalId, const QString &decision,
                                     const QString &payloadJson);
    Q_INVOKABLE void delegateTask(const QString &task, const QString &targetAgentId);
    Q_INVOKABLE void addAgent(const QString &agentId);
    // [{id, name}]: the agents this one may hand tasks to.
    Q_INVOKABLE QVariantList delegateCandidates() const;
    // [{id, name, photo, subtitle}]: the agents not yet in this chat.
    Q_INVOKABLE QVariantList addAgentCandidates() const;

    Q_INVOKABLE void setDraft(const QString &text);
    // Emits prefillTaken with a waiting prefill (once), which then replaces the draft.
    Q_INVOKABLE void takePrefill();

    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void addBytes(const QByteArray &bytes, const QString &fileName);
    // Dropped items: file addresses first, else PNG, else JPEG data.
    Q_INVOKABLE void addDropped(const QList<QUrl> &urls, const QVariant &png, const QVariant &jpeg);
    // Attaches an image from the clipboard; false when it holds none.
    Q_INVOKABLE bool pasteImage();
    Q_INVOKABLE void removeAttachment(const QString &attachmentId);
    // The composer's text changed: a pasted web address not offered before
    // is offered (linkOffered) to be fetched.
    Q_INVOKABLE void composerTextChanged(const QString &text);
    // Fetches the page at `url` and attaches its text; says so when it cannot.
    Q_INVOKABLE void fetchLink(const QString &url);

    Q_INVOKABLE void back();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openSettings();

    ChatNotifier *notifier() const { return m_chat.get(); }

Q_SIGNALS:
    void agentIdChanged();
    void sessionChanged();
    void headerChanged();
    void pendingApprovalChanged();
    void keysChanged();
    void attachmentsChanged();
    void proposalDecided(const QString &proposalId, bool ok);
    void prefillTaken(const QString &text);
    // A new agent reply finished (not a tool call or event).
    void replyFinished();
    // Ask the user whether to fetch `url` and attach the page.
    void linkOffered(const QString &url);

private:
    void attach(Container &container);
    void bindChat();
    void bindAgents();
    void refreshAgents();
    void noteLastMessage(bool announce);
    const Agent *agent() const;
    const QList<Agent> *agents() const;
    // The chat's participants that are known agents, in the chat's order.
    QList<Agent> participantAgents() const;
    void syncPendingRows();
    QCoro::Task<> addBytesTask(QByteArray bytes, QString fileName);
    QCoro::Task<> resolveTask(QString messageId, QString proposalId, int decision, QString payloadJson);
    void showMessage(const QString &text);
    void speakReply(const QString &text);

    QPointer<Container> m_container;
    QString m_agentId;
    ChatMessageListModel m_rows;
    RowListModel<Agent> m_header{{
        {"id", [](const Agent &a) { return a.id; }},
        {"name", [](const Agent &a) { return a.name; }},
        {"photo", [](const Agent &a) { return a.avatarBytes.value_or(QString()); }},
        {"role", [](const Agent &a) { return a.role; }},
    }};
    MapListModel m_pendingRows{mapRoles({"id", "kind", "displayName", "sizeBytes", "pageCount", "image"})};
    std::shared_ptr<ChatNotifier> m_chat;
    std::shared_ptr<AgentListNotifier> m_agents;
    QList<QMetaObject::Connection> m_chatLinks;
    QMetaObject::Connection m_agentLink;
    QList<MessageAttachment> m_pending;
    QString m_lastId;
    bool m_lastTyping = false;
    LinkOffer m_linkOffer;
};

} // namespace corvanell
