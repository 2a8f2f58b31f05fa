#pragma once

#include "features/chat/models/markdown_blocks.h"
#include "features/chat/viewmodels/chat_message_list_model.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// The Markdown blocks of one reply of a chat's list, fed by the list itself
// (`ChatMessageListModel::messageTextChanged`): the reply's text never
// passes through QML, however long it grows. Empty while not `active`, so a
// hidden body lays nothing out.
class ChatMessageBlocks : public corvanell::MarkdownBlockModel {  // qualified, or the QML type tools miss the base
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanell::ChatMessageListModel *messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit ChatMessageBlocks(QObject *parent = nullptr) : MarkdownBlockModel(parent) {}

    ChatMessageListModel *messages() const { return m_messages; }
    void setMessages(ChatMessageListModel *messages);
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &messageId);
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void messagesChanged();
    void messageIdChanged();
    void activeChanged();

private:
    void refresh();

    QPointer<ChatMessageListModel> m_messages;
    QMetaObject::Connection m_listening;
    QString m_messageId;
    bool m_active = true;
};

} // namespace corvanell
