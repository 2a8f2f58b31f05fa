/*
 * Keeps the block model on the text of one chosen message, re-reading it whenever list, id or
 * active state changes.
 */
#include "features/chat/viewmodels/chat_message_blocks.h"

namespace corvanell {

void ChatMessageBlocks::setMessages(ChatMessageListModel *messages) {
    if (messages == m_messages) return;
    // Without this the former list would go on feeding text into the model.
    disconnect(m_listening);
    m_messages = messages;
    if (m_messages)
        m_listening = connect(m_messages, &ChatMessageListModel::messageTextChanged, this,
                              [this](const QString &id, const QString &text) {
                                  if (m_active && id == m_messageId) setText(text);
                              });
    refresh();
    Q_EMIT messagesChanged();
}

void ChatMessageBlocks::setMessageId(const QString &messageId) {
    if (messageId == m_messageId) return;
    m_messageId = messageId;
    refresh();
    Q_EMIT messageIdChanged();
}

void ChatMessageBlocks::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    refresh();
    Q_EMIT activeChanged();
}

// Missing list, empty id or inactive state gives empty text. Growth missed while inactive is
// caught up here.
void ChatMessageBlocks::refresh() {
    setText(m_active && m_messages && !m_messageId.isEmpty() ? m_messages->textOf(m_messageId) : QString());
}

} // namespace corvanell
