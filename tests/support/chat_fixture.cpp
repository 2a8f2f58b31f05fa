/*
 * Plays the model, the stored past and the restarted app for QML tests of the chat. The script
 * methods queue text entries in `m_script`; the HTTP server passes each model request to `answer`,
 * which takes one entry per agent turn and turns it into a JSON or streamed reply. The storing
 * methods write to the runner's container directly, while `rebuildAtAndFind` opens a second
 * container and window over the same stores. The container must be set first, and `prepare` must
 * come before scripting, since it clears the script and the turn count. Separate probes count
 * connections, file openings and resident memory.
 */
#include "support/chat_fixture.h"

#include "app/view_network_policy.h"
#include "core/backend/secure_session_storage.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_config.h"
#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/chat/office_files.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/services/chat_notifier.h"
#include "features/chat/viewmodels/chat_drafts.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "shared/capabilities/capability_grant.h"
#include "shared/services/llm/llm_settings.h"
#include "support/async.h"
#include "support/local_backend.h"

#include "core/storage/secure_storage_service.h"

#include <QAccessible>
#include <QDirIterator>
#include <QStandardPaths>
#include <QUuid>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace corvanell::test {

namespace {

// `content` is pasted into the array as it is, so it must already be valid JSON for one or more
// blocks, with its strings escaped.
QByteArray anthropicMessage(const QByteArray &content, const char *stopReason, qint64 outputTokens = 7) {
    return R"({"id":"msg_s","type":"message","role":"assistant","model":"claude-sonnet-4-6","content":[)" + content +
           R"(],"stop_reason":")" + stopReason + R"(","usage":{"input_tokens":12,"output_tokens":)" +
           QByteArray::number(outputTokens) + "}}";
}

QByteArray jsonText(const QString &text) {
    const QByteArray doc = QJsonDocument(QJsonObject{{"t", text}}).toJson(QJsonDocument::Compact);
    // Letting Qt write a whole object gets the escaping right. For the text hi the document is 10
    // bytes: 5 before the value and 1 closing brace, which leaves the 4 bytes of the quoted word.
    return doc.mid(5, doc.size() - 6);  // the quoted value of {"t":...}
}

QByteArray textBlock(const QString &text) { return R"({"type":"text","text":)" + jsonText(text) + "}"; }

// A streamed reply in a few pieces; with a count, the model reports that
// many output tokens at its end.
ScriptedResponse streamed(const QString &text, qint64 outputTokens = -1, int count = 4, int delayMs = 20) {
    QList<QByteArray> pieces{"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n"};
    // `count` is a target, not an exact number, and must not be 0: 10 characters in 4 pieces give
    // a step of 2 and so 5 pieces. The minimum of 1 keeps the loop moving when the text is shorter
    // than `count`.
    const int step = std::max<int>(1, int(text.size()) / count);
    for (int i = 0; i < text.size(); i += step)
        pieces.append(R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
                      jsonText(text.mid(i, step)) + "}}\n\n");
    // With the default of -1 the stream carries neither a stop reason nor a token count.
    if (outputTokens >= 0)
        pieces.append(R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":)" +
                      QByteArray::number(outputTokens) + "}}\n\n");
    pieces.append("data: {\"type\":\"message_stop\"}\n\n");
    return ScriptedResponse::sse(pieces, delayMs);
}

// Finds the visible item named `name` under `item`.
QQuickItem *itemNamed(QQuickItem *item, const QString &name) {
    // A hidden item ends the search of its whole branch. Otherwise the walk goes depth first and
    // tests a parent before its children, so the outermost item with the name wins.
    if (!item || !item->isVisible()) return nullptr;
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item)) {
        if (iface->text(QAccessible::Name) == name) return item;
    }
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = itemNamed(child, name)) return found;
    return nullptr;
}

} // namespace

// Watches the resident memory from a thread of its own: the UI thread may
// be the one stuck in a runaway read.
struct ChatFixture::MemoryGuard {
    explicit MemoryGuard(double limitMegabytes) : limit(limitMegabytes) {
        // Started in the constructor's body, when the mutex, the condition and the flag that the
        // thread uses already exist.
        thread = std::thread([this] {
            std::unique_lock lock(mutex);
            while (!stop) {
                if (residentMegabytesNow() > limit) {
                    std::fprintf(stderr, "memory guard: resident memory passed %.0f MiB\n", limit);
                    // Ends the process from this thread, because a stuck UI thread could not act
                    // on a request to stop.
                    std::abort();
                }
                // Gives up the lock while it sleeps, so the destructor can set `stop`. Memory is
                // sampled about every 20 ms, and a stop wakes the thread early.
                wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop; });
            }
        });
    }
    ~MemoryGuard() {
        {
            // Setting the flag under the lock keeps the notification from falling between the
            // thread's check of `stop` and its sleep.
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        // The thread uses this object's members, and destroying a thread that was not joined would
        // end the process.
        thread.join();
    }
    static double residentMegabytesNow() {
        long pages = 0, resident = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            // The second number in statm is the resident size in pages: 25,600 pages of 4,096
            // bytes make 100 MiB. If the file cannot be read or parsed, the result is 0.
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    double limit;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

ChatFixture::ChatFixture() = default;
ChatFixture::~ChatFixture() {
    m_memoryGuard.reset();
    // Closing the descriptor also removes the watch on the picture.
    if (m_inotify >= 0) ::close(m_inotify);
}

QString ChatFixture::startListener() {
    if (!m_listener) {
        m_listener = std::make_unique<QTcpServer>();
        // No port is given, so the system picks a free one. Later calls keep the same listener and
        // its running count.
        if (!m_listener->listen(QHostAddress::LocalHost)) return {};
        connect(m_listener.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
                ++m_listenerConnections;
                // Connections are counted and dropped without a reply; the tests only ask whether
                // one was made.
                socket->deleteLater();
            }
        });
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(m_listener->serverPort());
}

int ChatFixture::listenerConnections() {
    if (m_listener) m_listener->waitForNewConnection(0);  // takes one still waiting, if any
    return m_listenerConnections;
}

QStringList ChatFixture::refusedFetches() const { return refusedViewFetches(); }

QUrl ChatFixture::watchedPicture() {
    if (!m_files) m_files = std::make_unique<QTemporaryDir>();
    const QString path = m_files->filePath(QStringLiteral("watched.png"));
    if (m_inotify < 0) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        if (!image.save(path, "PNG")) return {};
        // The picture is saved before the watch exists, so the fixture's own writing is not
        // counted. Non-blocking mode matters too: it lets the read loop in `watchedPictureOpens`
        // end when no events are left.
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0 || inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), IN_OPEN) < 0)
            return {};
    }
    return QUrl::fromLocalFile(path);
}

// Gives the total since the watch was set, not since the last call: reading removes the events
// from the queue, and the member keeps the sum.
int ChatFixture::watchedPictureOpens() {
    if (m_inotify < 0) return 0;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN) ++m_pictureOpens;
            // Events vary in length: a fixed header, then `len` bytes of name. Both must be
            // stepped over to reach the next header.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return m_pictureOpens;
}

double ChatFixture::residentMegabytes() const { return MemoryGuard::residentMegabytesNow(); }

void ChatFixture::guardMemory(int megabytes) {
    m_memoryGuard.reset();
    // The limit is the size now plus the allowance: at 300 MiB resident, an argument of 200 stops
    // the process above 500 MiB. The old guard is joined first, so its limit no longer applies.
    m_memoryGuard = std::make_unique<MemoryGuard>(MemoryGuard::residentMegabytesNow() + megabytes);
}

void ChatFixture::releaseMemoryGuard() { m_memoryGuard.reset(); }

// Can be called before each test: an open database and a running server are kept, while the script
// and the turn count start over. `m_toolIds` runs on, so tool ids do not repeat in chats that are
// already stored.
bool ChatFixture::prepare() {
    auto &db = m_container->read(chatDatabaseProvider);
    if (!db.isOpen()) await(db.open());
    if (!m_server) {
        m_server = std::make_unique<ScriptedHttpServer>();
        if (!m_server->listen()) return false;
        m_server->route("POST", "/v1/messages", [this](const RecordedRequest &r) { return answer(r); });
    }
    qputenv("ANTHROPIC_BASE_URL", m_server->baseUrl().toString().toUtf8());
    m_script.clear();
    m_agentTurns = 0;
    return db.isOpen();
}

QString ChatFixture::keyKeptOnlyInKeyring(const QString &providerId, const QString &key) {
    const std::optional<QString> kept = await(SecureStorageService().read(storageKeyForProvider(providerId)));
    // An empty optional also differs from `key`, so a missing entry is reported as "nothing".
    if (kept != key) return QStringLiteral("the keyring holds ") + kept.value_or(QStringLiteral("nothing"));
    const QByteArray needle = key.toUtf8();
    const QList<QStandardPaths::StandardLocation> places{QStandardPaths::AppDataLocation,
                                                         QStandardPaths::AppConfigLocation,
                                                         QStandardPaths::CacheLocation};
    for (const auto place : places) {
        // Hidden files and subfolders are included, so a copy of the key in a dot file or a nested
        // cache is found as well.
        QDirIterator files(QStandardPaths::writableLocation(place), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (file.readAll().contains(needle)) return file.fileName() + QStringLiteral(" holds the key");
        }
    }
    return {};
}

bool ChatFixture::setAnthropicKey(const QString &key) {
    auto &settings = m_container->read(llmSettingsNotifierProvider);
    // The settings load in the background; waiting keeps the new key from being stored in the
    // middle of that load.
    spinUntil([&] { return !settings.state().isLoading; });
    return await(settings.setProviderKey(QStringLiteral("anthropic"), key));
}

void ChatFixture::scriptToolUse(const QString &toolName, const QString &inputJson) {
    // The first line names the tool and the rest is its input, so the input may span lines but the
    // name may not. The input goes into the reply unchanged and must be valid JSON.
    m_script.append(QStringLiteral("tool:") + toolName + u'\n' + inputJson);
}

void ChatFixture::scriptText(const QString &text) { m_script.append(QStringLiteral("text:") + text); }

void ChatFixture::scriptSlowText(const QString &text, int pieces, int delayMs) {
    // The text is added after the numbers are filled in, so a "%1" inside it stays as written.
    // Hello in 5 pieces, 100 ms apart, is stored as "slow:5:100", a line break and Hello.
    m_script.append(QStringLiteral("slow:%1:%2\n").arg(pieces).arg(delayMs) + text);
}

void ChatFixture::scriptCostlyText(const QString &text, int outputTokens) {
    m_script.append(QStringLiteral("cost:%1\n").arg(outputTokens) + text);
}

// Sorts a request into helper call or agent turn, notes what the turn was sent with, then builds
// the reply from the next script entry. The prefix of the entry picks the form, and `stream` in
// the request decides between events and one JSON body.
ScriptedResponse ChatFixture::answer(const RecordedRequest &request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const bool stream = body.value("stream").toBool();
    // A streamed request counts as an agent turn even when it offers no tools.
    const bool agentTurn = stream || body.contains("tools");
    if (!agentTurn) {
        // Helpers of the turn (routing, summaries): a plain short answer.
        return ScriptedResponse::json(200, anthropicMessage(textBlock(QStringLiteral("general")), "end_turn"));
    }
    // Helper calls have returned by now, so they neither use up a script entry nor change the
    // count.
    ++m_agentTurns;
    m_lastAgentKey = QString::fromUtf8(request.header("x-api-key"));
    const QJsonArray messages = body.value("messages").toArray();
    m_lastUserParts.clear();
    // Walks back to the newest user message and stops there. Plain string content is listed as one
    // "text"; a content array gives one entry per part. Tool results are also sent in the user
    // role, so after a tool has run this can list "tool_result".
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value("role").toString() != QStringLiteral("user")) continue;
        const QJsonValue content = message.value("content");
        if (content.isString()) m_lastUserParts.append(QStringLiteral("text"));
        for (const QJsonValue &part : content.toArray()) m_lastUserParts.append(part.toObject().value("type").toString());
        break;
    }
    // An empty script answers "Done.", so a turn nobody scripted still comes to an end.
    const QString next = m_script.isEmpty() ? QStringLiteral("text:Done.") : m_script.takeFirst();
    if (next.startsWith(QStringLiteral("tool:"))) {
        const qsizetype nl = next.indexOf(u'\n');
        // The prefix is 5 characters long. In "tool:read_file" followed by its line break, the
        // break is at 14, so 9 characters from position 5 give the name.
        const QString name = next.mid(5, nl - 5);
        const QByteArray input = next.mid(nl + 1).toUtf8();
        const QByteArray block = R"({"type":"tool_use","id":"toolu_)" + QByteArray::number(++m_toolIds) +
                                 R"(","name":)" + jsonText(name) + R"(,"input":)" + input + "}";
        // Sent as one JSON body even when the request asked for a stream. The stop reason tells
        // the client to run the tool and come back with its result, which is then the next agent
        // turn.
        return ScriptedResponse::json(200, anthropicMessage(block, "tool_use"));
    }
    if (next.startsWith(QStringLiteral("cost:"))) {
        const qsizetype nl = next.indexOf(u'\n');
        const qint64 tokens = next.mid(5, nl - 5).toLongLong();
        const QString text = next.mid(nl + 1);
        // The count travels in the closing event of a stream, or in the usage object of a plain
        // reply.
        if (stream) return streamed(text, tokens);
        return ScriptedResponse::json(200, anthropicMessage(textBlock(text), "end_turn", tokens));
    }
    if (next.startsWith(QStringLiteral("slow:"))) {
        const qsizetype nl = next.indexOf(u'\n');
        const QStringList pace = next.mid(5, nl - 5).split(u':');
        const QString text = next.mid(nl + 1);
        // "slow:5:100" yields 5 and 100, so a text of 20 characters goes out 4 at a time. A reply
        // that is not streamed ignores the pace.
        if (stream) return streamed(text, -1, pace.value(0).toInt(), pace.value(1).toInt());
        return ScriptedResponse::json(200, anthropicMessage(textBlock(text), "end_turn"));
    }
    const QString text = next.mid(5);
    if (stream) return streamed(text);
    return ScriptedResponse::json(200, anthropicMessage(textBlock(text), "end_turn"));
}

QUrl ChatFixture::writeFile(const QString &name, const QString &kind) {
    // The folder is shared with `watchedPicture` and is removed together with the fixture. Writing
    // a name again replaces the file.
    if (!m_files) m_files = std::make_unique<QTemporaryDir>();
    const QString path = m_files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    if (kind == QStringLiteral("photo")) {
        QImage image(3000, 2000, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        image.save(&file, "JPEG");
    } else if (kind == QStringLiteral("huge")) {
        // Only the length is set, to 22,020,096 bytes; no content is written.
        file.resize(21 * 1024 * 1024);
    } else if (kind == QStringLiteral("entity-bomb")) {
        // Fully expanded, the entity would come to 4,000 times 50,000, or 200 million characters,
        // from a small file. A reader that expands it shows up in the memory probes.
        file.write(zipOf({{"word/document.xml",
                           entityBombXml("w:document",
                                         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)",
                                         "</w:t></w:r></w:p></w:body></w:document>", 50'000)}}));
    } else {
        // Any other kind also ends up here, as plain text.
        file.write("A line of notes.\n");
    }
    return QUrl::fromLocalFile(path);
}

void ChatFixture::putOnClipboard(const QString &kind) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (kind == QStringLiteral("image")) {
        QImage image(320, 200, QImage::Format_ARGB32);
        // An alpha of 200 makes the picture partly transparent, unlike the opaque photo of
        // `writeFile`.
        image.fill(QColor(220, 60, 90, 200));
        clipboard->setImage(image);
    } else {
        clipboard->setText(QStringLiteral("pasted words"));
    }
}

QString ChatFixture::lastMessageBarText() const { return m_container->read(messageBarProvider).lastMessage(); }

void ChatFixture::requireApproval(const QString &agentId) {
    auto &store = m_container->read(jsonStoreProvider);
    QList<AgentCapabilityOverride> overrides;
    for (ToolCapability capability : {ToolCapability::read, ToolCapability::modify, ToolCapability::send})
        overrides.append({agentId, QStringLiteral("core"), capability, CapabilityMode::withApproval});
    // The overrides are stored first, then the repository and the resolver are dropped, then the
    // resolver is loaded again. Refreshing before the save would bring back the old rules.
    await(store.saveList(LocalCapabilityGrantsRepository::kOverridesKey, overrides, &AgentCapabilityOverride::toJson));
    m_container->invalidate(capabilityGrantsRepositoryProvider);
    m_container->invalidate(capabilityResolverProvider);
    await(refreshCapabilityResolver(*m_container));
}

void ChatFixture::restartChat(const QString &agentId) { m_container->invalidate(chatProvider, agentId); }

void ChatFixture::setPrefill(const QString &text) { m_container->read(chatPrefillProvider).set(text); }

void ChatFixture::forgetOnboarding() {
    auto &storage = m_container->read(localStorageProvider);
    await(storage.remove(QStringLiteral("onboarding_complete")));
    await(storage.remove(QStringLiteral("user_name")));
}

void ChatFixture::storeConversation(const QString &agentId, int count, int paragraphs) {
    const ChatSession session = await(m_container->read(chatRepositoryProvider).getOrCreateSession(agentId));
    auto &db = m_container->read(chatDatabaseProvider);
    // Uses the real time, 30 days back, so these messages sort before whatever the test writes
    // now.
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = QStringLiteral("%1-stored-%2").arg(agentId).arg(i);
        // Even numbers are the user's and odd ones the agent's: a count of 4 ends with "Answer 3",
        // a count of 5 with an unanswered "Question 4".
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        if (i % 2) m.agentId = agentId;
        m.timestamp = start.addSecs(i * 60);
        m.content = (i % 2 ? QStringLiteral("Answer %1") : QStringLiteral("Question %1")).arg(i);
        // The "Answer" line is the first paragraph, so counting starts at 1: with `paragraphs` at
        // 3, parts 1 and 2 are added.
        if (i % 2)
            for (int p = 1; p < paragraphs; ++p)
                m.content += QStringLiteral("\n\nThe import reads the file a row at a time, checks each row as it "
                                            "goes and stores the rows in batches of a thousand, so a large export "
                                            "never sits in memory whole (part %1).")
                                 .arg(p);
        // Each write is awaited before the next, so the messages are stored in the order of their
        // times.
        await(db.appendMessage(session.id, m));
    }
}

void ChatFixture::storeSystemEvent(const QString &agentId, const QString &text) {
    const ChatSession session = await(m_container->read(chatRepositoryProvider).getOrCreateSession(agentId));
    Message m;
    // A random id lets one chat hold several events, even with the same text.
    m.id = QStringLiteral("%1-event-%2").arg(agentId, QUuid::createUuid().toString(QUuid::WithoutBraces));
    m.role = MessageRole::system;
    m.type = MessageType::systemEvent;
    m.timestamp = QDateTime::currentDateTime();
    m.content = text;
    await(m_container->read(chatDatabaseProvider).appendMessage(session.id, m));
}

QStringList ChatFixture::storedMessages(const QString &agentId) {
    auto &repo = m_container->read(chatRepositoryProvider);
    // Looks the session up by agent, as the storing methods do, so it reads the same chat they
    // write to.
    const ChatSession session = await(repo.getOrCreateSession(agentId));
    QStringList out;
    for (const Message &m : await(repo.getMessages(session.id)))
        out.append(enumName(messageRoleNames, m.role) + QStringLiteral(": ") + m.content);
    return out;
}

QString ChatFixture::rebuildAndFind(const QString &agentId, const QString &expectedName, const QString &shotPath) {
    // The app opens on the chat, as after following a link to it.
    return rebuildAtAndFind(QStringLiteral("/chat/") + agentId, expectedName, shotPath);
}

QString ChatFixture::rebuildAtAndFind(const QString &location, const QString &expectedName, const QString &shotPath) {
    // Shares no objects with the runner's container except the backend's address and key, so what
    // shows up must come from the stores, the keyring or the server.
    auto container = std::make_unique<Container>();
    await(container->read(localStorageProvider).initialize());
    if (m_backend) {
        LocalBackend *backend = m_backend;
        // The client is overridden before the initialization below, which has to restore the
        // session from secure storage. The local pointer lets the lambda capture the backend and
        // not the fixture.
        container->overrideWith(supabaseClientProvider, [backend](Ref &ref) {
            return std::make_unique<SupabaseClient>(backend->url(), backend->anonKey(),
                                                    std::make_unique<SecureSessionStorage>(), ref.read(clockProvider));
        });
        if (!await(SupabaseConfig::initialize(*container))) return QStringLiteral("the session was not restored");
    }
    await(container->read(chatDatabaseProvider).open());

    QString failure;
    {
        // The block ends the engine's life before the container is disposed, because the views
        // still use the container.
        QQmlEngine engine;
        refuseViewNetworkAccess(engine);
        setEngineContainer(engine, *container);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The location is set before the root view is created, so the app opens there and does not
        // navigate to it later.
        container->read(routerProvider).go(location);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Corvanell/app/qml/Main.qml")));
        std::unique_ptr<QObject> root(component.create());
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        if (!window) {
            failure = QStringLiteral("the root view did not load: ") + component.errorString();
        } else {
            window->resize(1280, 800);
            window->show();
            // Spinning keeps the event loop running, which the window needs to load and lay out.
            // After 10 seconds the message names the route actually reached, which helps to tell a
            // redirect from a missing control.
            if (!spinUntil([&] { return itemNamed(window->contentItem(), expectedName) != nullptr; }, 10000))
                failure = QStringLiteral("no control named ") + expectedName + QStringLiteral(" at ") +
                          container->read(routerProvider).location();
            // The keys load from the keyring in the background, and the page slides
            // in: show the settled screen.
            spinUntil([&] {
                // Looked up again on each round, since the page may replace the item while it
                // loads.
                QQuickItem *found = itemNamed(window->contentItem(), expectedName);
                const QRectF r = found ? found->mapRectToScene(found->boundingRect()) : QRectF();
                // During the slide the control can reach past the window: with its right edge at
                // 1,400 in a window 1,280 wide, the wait goes on. Running out of time here leaves
                // `failure` as it is.
                return found && r.right() <= window->width() &&
                       itemNamed(window->contentItem(), QStringLiteral("Loading API keys…")) == nullptr;
            });
            // Also taken when the control was not found, so the picture shows what was on screen
            // instead.
            if (!shotPath.isEmpty()) window->grabWindow().save(shotPath);
        }
        // The window goes first, while the engine that its QML objects belong to is still alive.
        root.reset();
    }
    container->dispose();
    return failure;
}

} // namespace corvanell::test
