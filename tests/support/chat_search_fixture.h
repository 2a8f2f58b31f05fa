#pragma once

#include <QObject>
#include <QString>

namespace corvanell {
class Container;
}

namespace corvanell::test {

// For QML tests of the chat search screen, over the runner's container: the
// chat database and the stored chat sessions, filled as the chats would.
class ChatSearchFixture : public QObject {
    Q_OBJECT
public:
    void setContainer(Container *container) { m_container = container; }

    // Opens the chat database, empties it and the stored sessions, and starts
    // the search state afresh.
    Q_INVOKABLE void prepare();
    // The agent's stored session (made when missing); its id.
    Q_INVOKABLE QString addSession(const QString &agentId);
    // A stored message ("user" or "agent") of that session, `minutesAgo` old.
    Q_INVOKABLE void addMessage(const QString &sessionId, const QString &content, const QString &role, int minutesAgo);
    // Searches started since `prepare`.
    Q_INVOKABLE int searchesStarted() const;

private:
    Container *m_container = nullptr;
    int m_messages = 0;
};

} // namespace corvanell::test
