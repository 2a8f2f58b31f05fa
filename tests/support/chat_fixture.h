#pragma once

#include "support/scripted_http_server.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

class QTcpServer;

namespace corvanell {
class Container;
}

namespace corvanell::test {

class LocalBackend;

// For QML tests of the chat screen, over the runner's container: the chat
// database opened as at start-up, a scripted Anthropic server (its address in
// ANTHROPIC_BASE_URL) that answers the agent's turns from a script, and a
// second app built from the same stores to show what survived.
class ChatFixture : public QObject {
    Q_OBJECT
public:
    ChatFixture();
    ~ChatFixture() override;
    void setContainer(Container *container) { m_container = container; }
    void setBackend(LocalBackend *backend) { m_backend = backend; }

    // Opens the chat database and starts the model server; clears the script.
    Q_INVOKABLE bool prepare();
    // Stores (or with "" removes) the Anthropic key; true once stored.
    Q_INVOKABLE bool setAnthropicKey(const QString &key);
    // The next turn of the agent (a request that offers tools) asks for this
    // tool with this input (JSON text) ...
    Q_INVOKABLE void scriptToolUse(const QString &toolName, const QString &inputJson);
    // ... or answers with this text (also the next streamed reply, in pieces).
    Q_INVOKABLE void scriptText(const QString &text);
    // ... or streams this text in that many pieces, that many ms apart ...
    Q_INVOKABLE void scriptSlowText(const QString &text, int pieces, int delayMs);
    // ... or answers with this text and reports that many output tokens (what
    // the turn costs).
    Q_INVOKABLE void scriptCostlyText(const QString &text, int outputTokens);
    // Turns of the agent served so far.
    Q_INVOKABLE int agentTurns() const { return m_agentTurns; }
    // Makes the agent ask before each of its built-in tools runs.
    Q_INVOKABLE void requireApproval(const QString &agentId);
    // Drops the agent's chat engine: the next reader reads the stored chat.
    Q_INVOKABLE void restartChat(const QString &agentId);
    Q_INVOKABLE void setPrefill(const QString &text);
    // Forgets that the first-run wizard was completed (the next sign-up sees it again).
    Q_INVOKABLE void forgetOnboarding();
    // Stores a conversation of `count` messages in the agent's chat, as if
    // written long ago: "Question i" from the user and "Answer i" from the
    // agent in turn (i from 0, the oldest), a minute apart; with
    // `paragraphs` over 1, each answer goes on for that many paragraphs of
    // prose. An engine built before does not see them (`restartChat`).
    Q_INVOKABLE void storeConversation(const QString &agentId, int count, int paragraphs = 1);
    // Stores a system line ("Cy joined the chat") after what is stored.
    Q_INVOKABLE void storeSystemEvent(const QString &agentId, const QString &text);
    // The stored messages of the agent's chat, oldest first, as "role: text".
    Q_INVOKABLE QStringList storedMessages(const QString &agentId);
    // Builds a second app (a new container and a new root view) over the same
    // files and keyring, opens the agent's chat there and waits until a
    // control named `expectedName` shows; saves a screenshot to `shotPath`.
    // "" on success, else what went wrong.
    Q_INVOKABLE QString rebuildAndFind(const QString &agentId, const QString &expectedName, const QString &shotPath);
    // The same, with the app opened at `location` ("/agents").
    Q_INVOKABLE QString rebuildAtAndFind(const QString &location, const QString &expectedName, const QString &shotPath);
    // Writes a file for attaching into a folder of the fixture's own and gives
    // its address. Kinds: "photo" (a 3000x2000 JPEG), "text" (a line of
    // text), "huge" (21 MiB, over the attachment limit, sparse on disk),
    // "entity-bomb" (a Word document whose one entity of 4,000 characters is
    // referenced 50,000 times).
    Q_INVOKABLE QUrl writeFile(const QString &name, const QString &kind);
    // Puts a small picture ("image") or a line of text ("text") on the clipboard.
    Q_INVOKABLE void putOnClipboard(const QString &kind);
    // The content part types of the newest user message the agent was sent
    // ("image", "text", ...), in order.
    Q_INVOKABLE QStringList lastUserParts() const { return m_lastUserParts; }
    // The text last shown on the app's message bar.
    Q_INVOKABLE QString lastMessageBarText() const;
    // The API key ("x-api-key") the newest turn of the agent was sent with.
    Q_INVOKABLE QString lastAgentTurnKey() const { return m_lastAgentKey; }
    // "" when the keyring holds `key` for the provider and no file of the
    // app (data, configuration, cache) holds its text; else what is wrong.
    Q_INVOKABLE QString keyKeptOnlyInKeyring(const QString &providerId, const QString &key);

    // For hostile replies. A loopback listener that only counts the
    // connections made to it; its address ("http://127.0.0.1:<port>").
    Q_INVOKABLE QString startListener();
    Q_INVOKABLE int listenerConnections();
    // The network requests of views refused so far in this process.
    Q_INVOKABLE QStringList refusedFetches() const;
    // A small picture in the fixture's folder whose every opening is counted
    // (inotify); its address. A synchronous read, so the count is final as
    // soon as the screen is laid out.
    Q_INVOKABLE QUrl watchedPicture();
    Q_INVOKABLE int watchedPictureOpens();
    // This process's resident memory in MiB.
    Q_INVOKABLE double residentMegabytes() const;
    // Ends the process with a message when its resident memory grows more
    // than `megabytes` over its size now, until released: a runaway read
    // fails the test instead of exhausting the machine.
    Q_INVOKABLE void guardMemory(int megabytes);
    Q_INVOKABLE void releaseMemoryGuard();

private:
    ScriptedResponse answer(const RecordedRequest &request);

    Container *m_container = nullptr;
    LocalBackend *m_backend = nullptr;
    std::unique_ptr<ScriptedHttpServer> m_server;
    QStringList m_script;  // "tool:<name>\n<input>" or "text:<text>"
    int m_agentTurns = 0;
    int m_toolIds = 0;
    QStringList m_lastUserParts;
    QString m_lastAgentKey;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QTcpServer> m_listener;
    int m_listenerConnections = 0;
    int m_inotify = -1;
    int m_pictureOpens = 0;
    struct MemoryGuard;
    std::unique_ptr<MemoryGuard> m_memoryGuard;
};

} // namespace corvanell::test
