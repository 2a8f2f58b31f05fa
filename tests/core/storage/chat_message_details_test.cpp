// What the chat database keeps of a message beyond its text (version 5):
// its place in the conversation, its action cards and its attachments, over
// a reopening of the same file; the version-5 upgrade and its rollback.
#include "core/storage/chat_database.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <vector>

namespace chat_message_details_test {

using namespace corvanell;

namespace {

// Leaves placedAt unset, so the message is ordered by its own time.
Message msg(const QString &id, const QString &content, qint64 ms, MessageRole role = MessageRole::user) {
    Message m;
    m.id = id;
    m.content = content;
    m.role = role;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(ms);
    return m;
}

// Takes two times: ms is when the call happened and placedMs where it belongs in the conversation.
// With 1100 and 1000 the card shows 1100 but sorts at 1000.
Message toolCall(const QString &id, qint64 ms, qint64 placedMs) {
    Message m = msg(id, "", ms, MessageRole::agent);
    m.type = MessageType::toolCall;
    m.toolName = "calculator";
    m.placedAt = QDateTime::fromMSecsSinceEpoch(placedMs);
    return m;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the content.
QStringList ids(const QList<Message> &list) {
    QStringList out;
    for (const auto &m : list) out << m.id;
    return out;
}

// Encodes in memory, without a file; the format name picks the codec, and a codec that cannot
// write fails the test here and not later as a missing preview.
QByteArray encoded(const QImage &image, const char *format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return buffer.data();
}

// A single colour compresses to very few bytes whatever the size in pixels. The format decides
// whether there is an alpha channel: RGB32 is opaque, ARGB32 can be transparent.
QImage filled(int width, int height, QImage::Format format, QColor color) {
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

// The size is taken from the bytes themselves, so "some notes" is recorded as 10. A page count is
// given just for documents that have one.
MessageAttachment attachment(const QString &id, MessageAttachmentKind kind, const QString &name, const QString &type,
                             const QByteArray &bytes, std::optional<int> pages = std::nullopt) {
    return MessageAttachment{id, kind, name, type, bytes.size(), bytes, pages};
}

// Decodes the whole image instead of trusting its header. Bytes that cannot be decoded give an
// empty size, which then differs from the expected one.
QSize decodedSize(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read().size();
}

// A connection of the test's own to a database file.
class Raw {
public:
    // Uses EXPECT_TRUE because the fatal ASSERT macros return from the function and cannot be used
    // in a constructor.
    explicit Raw(const QString &path) : m_name("raw-" + path) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    ~Raw() {
        {
            // The handle is gone at the end of the inner block, before the connection is removed
            // by name; false looks it up without opening it again.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // Runs one statement; a failure is recorded with the SQL and the driver's message, and the
    // test goes on.
    void exec(const QString &sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Gives the first column of the first row. A failing statement or an empty result yields an
    // invalid QVariant without recording a failure, unlike exec() and column().
    QVariant value(const QString &sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
    // Collects one column of all rows as text. The index matters for results with a fixed layout,
    // such as a query plan, whose readable text is in column 3.
    QStringList column(const QString &sql, int index = 0) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        QStringList out;
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) out << q.value(index).toString();
        return out;
    }

private:
    // Only the name is kept: a QSqlDatabase member would still refer to the connection when the
    // destructor removes it.
    QString m_name;
};

// A file as version 4 wrote it: the messages, the queue and the search index.
const char *const kVersion4Schema[] = {
    "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, agent_id TEXT, role TEXT NOT NULL, "
    "type TEXT NOT NULL, content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, is_typing INTEGER NOT NULL DEFAULT 0, "
    "delegation_target_agent_id TEXT, tool_name TEXT, tool_input TEXT, tool_output TEXT, "
    "tool_is_error INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX idx_messages_session_time ON messages(session_id, timestamp_ms)",
    "CREATE TABLE pending_turns (id INTEGER PRIMARY KEY AUTOINCREMENT, agent_id TEXT NOT NULL, role TEXT NOT NULL, "
    "content TEXT NOT NULL, turn_id TEXT, timestamp_ms INTEGER NOT NULL, enqueued_at_ms INTEGER NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX idx_pending_turns_enqueued ON pending_turns(enqueued_at_ms)",
    "CREATE INDEX idx_messages_time ON messages(timestamp_ms)",
    "CREATE VIRTUAL TABLE messages_fts USING fts5(content, content='messages', content_rowid='rowid', "
    "tokenize='trigram', detail=none)",
    "CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN "
    "INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content); END",
    "CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN "
    "INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content); END",
    "CREATE TRIGGER messages_fts_update AFTER UPDATE OF content ON messages WHEN old.content IS NOT new.content BEGIN "
    "INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content); "
    "INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content); END",
    "PRAGMA user_version = 4",
};

// Builds the file with the schema first and the rows second, so the insert trigger fills the
// search index as it would have in use. The connection closes on return, leaving the file free for
// the store. The extra statements run last, after the version has been set to 4.
void writeVersion4File(const QString &path, const QStringList &extra = {}) {
    Raw raw(path);
    for (const char *sql : kVersion4Schema) raw.exec(QString::fromLatin1(sql));
    // Stored by version 4 in the order their times give (a reply and its
    // tool call of the same time, in the order they were written).
    raw.exec("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES "
             "('v4-user', 's', 'user', 'text', 'an old question', 10), "
             "('v4-tool', 's', 'agent', 'toolCall', '', 20), "
             "('v4-reply', 's', 'agent', 'text', 'an old answer', 20)");
    for (const auto &sql : extra) raw.exec(sql);
}

// Holds the store behind a pointer so that a test can close it, change the file or the path, and
// start again with reopen().
class MessageDetailsTest : public test::TempHomeTest {
protected:
    void SetUp() override { reopen(); }
    // A restart: a new store over the same file.
    void reopen() {
        // Without this the new store would be created while the old one still had the file open,
        // because an assignment builds its right side first.
        db.reset();
        // Reads path at the time of the call, so a test can point it at another file and then
        // reopen.
        db = std::make_unique<ChatDatabase>(path);
        test::await(db->open());
        ASSERT_TRUE(db->isOpen());
    }
    // The base class is built before these members, so its home folder already exists when this
    // path is formed.
    QString path = home.path() + "/chat.db";
    std::unique_ptr<ChatDatabase> db;
};

} // namespace

TEST_F(MessageDetailsTest, PlacesDecideTheOrderAndATiedPlaceKeepsTheOrderFirstStored) {
    // Places need the version 5 columns; without them the order checks below would fail for a
    // different reason.
    ASSERT_TRUE(db->keepsMessageDetails());
    // Two turns that overlap, written as the engine writes them: each tool
    // call placed at its turn's bubble (shown at 1000 and 1500), each reply
    // keeping its bubble's time and stored after its tool calls.
    test::await(db->appendMessage("s", msg("user-1", "first", 1000)));
    // Happened at 1100 but placed at 1000, next to the question of its own turn.
    test::await(db->appendMessage("s", toolCall("tool-1a", 1100, 1000)));
    test::await(db->appendMessage("s", msg("user-2", "second", 1500)));
    test::await(db->appendMessage("s", msg("reply-2", "second answer", 1500, MessageRole::agent)));
    // Stored after both messages of the second turn and later than them by its own time; only its
    // place of 1000 brings it in front of user-2.
    test::await(db->appendMessage("s", toolCall("tool-1b", 1600, 1000)));
    test::await(db->appendMessage("s", msg("reply-1", "first answer", 1000, MessageRole::agent)));
    // The place decides first: four messages at 1000, then two at 1500. Within a place the order
    // of storing counts, so reply-1, stored last, follows both of its tool calls.
    const QStringList conversation{"user-1", "tool-1a", "tool-1b", "reply-1", "user-2", "reply-2"};
    EXPECT_EQ(ids(test::await(db->loadMessages("s"))), conversation);

    // Loading again from a new store shows that the order comes from the file and not from
    // anything held in memory.
    reopen();
    const auto loaded = test::await(db->loadMessages("s"));
    EXPECT_EQ(ids(loaded), conversation);
    EXPECT_EQ(loaded[1].placedAt, QDateTime::fromMSecsSinceEpoch(1000));
    EXPECT_EQ(loaded[1].timestamp, QDateTime::fromMSecsSinceEpoch(1100));  // the card's own time stays
    // A message without a place stays without one; its time is used for sorting but is not written
    // into placedAt.
    EXPECT_EQ(loaded[0].placedAt, std::nullopt);

    // A replaced message keeps its place among messages of the same time.
    test::await(db->appendMessage("s", msg("user-1", "first, edited", 1000)));
    // The rewrite was stored after all the others. Had it counted as a new row, user-1 would now
    // follow reply-1.
    EXPECT_EQ(ids(test::await(db->loadMessages("s"))), conversation);
    // Search still orders by the messages' own times.
    QStringList hits;
    for (const auto &h : test::await(db->searchMessages("answer"))) hits << h.message.id;
    // The reverse of the conversation: newest first by the messages' own times, 1500 and then
    // 1000.
    EXPECT_EQ(hits, (QStringList{"reply-2", "reply-1"}));
}

// A turn hands its messages over without waiting for each store (a tool
// call's card, say), and the app may close right after: the messages land
// in the order handed over, an image whose preview takes a while included,
// and closing stores what was handed over before it.
TEST_F(MessageDetailsTest, MessagesHandedOverWithoutWaitingKeepTheirOrderAndSurviveAClose) {
    // Random pixels hardly compress, so the image is large enough that making its preview takes
    // noticeable work while the next messages are already handed over.
    QImage noise(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, QRandomGenerator::global()->generate());
    Message photo = msg("photo", "what is this?", 1000);
    photo.attachments = {attachment("img", MessageAttachmentKind::image, "noise.png", "image/png", encoded(noise, "png"))};
    // Every row at one place: only the order of storing tells them apart.
    std::vector<QCoro::Task<>> handedOver;
    // The task is kept without being awaited. The photo needs the most work and comes first, so
    // the two quick messages after it would overtake it if stores were not kept in line.
    handedOver.push_back(db->appendMessage("s", photo));
    handedOver.push_back(db->appendMessage("s", toolCall("tool", 1100, 1000)));
    handedOver.push_back(db->appendMessage("s", msg("reply", "a picture of noise", 1000, MessageRole::agent)));
    // Destroying the store has to finish the stores already handed over; the tasks are still
    // unawaited at this point.
    db.reset();  // closed before any of the stores was awaited

    reopen();
    const auto loaded = test::await(db->loadMessages("s"));
    // All three share the place 1000, so this order can only come from the order in which the rows
    // were written.
    EXPECT_EQ(ids(loaded), (QStringList{"photo", "tool", "reply"}));
    ASSERT_EQ(loaded.size(), 3);
    ASSERT_EQ(loaded[0].attachments.size(), 1);
    // The shorter side goes from 600 to 320, and 800 x 320 / 600 = 426.7 is rounded to 427.
    EXPECT_EQ(decodedSize(loaded[0].attachments[0].bytes), QSize(427, 320));
}

// Sends one message with seven attachments that take different ways through the preview rules,
// then checks what replacing and wiping the message does to them.
TEST_F(MessageDetailsTest, AttachmentsAreKeptWithAPreviewOfEachImage) {
    // Already within the pixel limit, so its weight in bytes is the one reason left to encode it
    // again. Three random colour bytes for each of 320 x 320 pixels come to about 300 KB.
    QImage noise(320, 320, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, QRandomGenerator::global()->generate());
    const QByteArray small = encoded(filled(100, 80, QImage::Format_ARGB32, Qt::red), "png");
    const QByteArray heavy = encoded(noise, "png");
    // Checks the test's own premise: below 256 KB the image could be kept as it is and the case
    // would show nothing.
    ASSERT_GT(heavy.size(), 256 * 1024);

    // Pairs what is sent with what must be read back, in the order in which the attachments are
    // added to the message.
    struct Case {
        MessageAttachment sent;
        QString mediaType;  // as read back
        QSize previewSize;  // empty: no bytes read back
        // Set for the small image alone; the other previews are compared by size in pixels, since
        // encoding again changes the bytes.
        bool sameBytes = false;
    };
    // The two limits work together. At 2000 x 1000 the shorter side sets the scale, giving 640 x
    // 320, with 640 still below 960. At 300 x 4000 the shorter side already fits, so 4000 goes
    // down to 960 and 300 x 0.24 gives 72.
    const QList<Case> cases = {
        // Wide and opaque: the shorter side down to 320, as JPEG.
        {attachment("wide", MessageAttachmentKind::image, "wide.jpg", "image/jpeg",
                    encoded(filled(2000, 1000, QImage::Format_RGB32, Qt::blue), "jpeg")),
         "image/jpeg", QSize(640, 320)},
        // Very tall with transparency: the longer side down to 960, as PNG.
        {attachment("tall", MessageAttachmentKind::image, "tall.png", "image/png",
                    encoded(filled(300, 4000, QImage::Format_ARGB32, QColor(0, 128, 0, 100)), "png")),
         "image/png", QSize(72, 960)},
        // Small in pixels and in bytes: kept byte for byte.
        {attachment("small", MessageAttachmentKind::image, "small.png", "image/png", small), "image/png",
         QSize(100, 80), true},
        // Small in pixels, heavy in bytes: encoded again at its size.
        {attachment("heavy", MessageAttachmentKind::image, "noise.png", "image/png", heavy), "image/jpeg",
         QSize(320, 320)},
        // An image the codecs cannot read: its name and type, no bytes.
        {attachment("heic", MessageAttachmentKind::image, "photo.heic", "image/heic", "not decodable"), "image/heic",
         QSize()},
        {attachment("deck", MessageAttachmentKind::pdf, "deck.pdf", "application/pdf", "%PDF-1.7 ...", 3),
         "application/pdf", QSize()},
        {attachment("notes", MessageAttachmentKind::text, "notes.txt", "text/plain", "some notes"), "text/plain",
         QSize()},
    };
    // No text at all: a message made up of attachments alone has to be stored and loaded as well.
    Message sent = msg("image-only", "", 1000);
    for (const auto &c : cases) sent.attachments.append(c.sent);
    test::await(db->appendMessage("s", sent));

    reopen();
    const auto loaded = test::await(db->loadMessages("s"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].content, "");
    ASSERT_EQ(loaded[0].attachments.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // Matching by index also checks that the attachments come back in the order in which they
        // were sent.
        const MessageAttachment &a = loaded[0].attachments[i];
        SCOPED_TRACE(c.sent.id.toStdString());
        EXPECT_EQ(a.id, c.sent.id);
        EXPECT_EQ(a.kind, c.sent.kind);
        EXPECT_EQ(a.displayName, c.sent.displayName);
        EXPECT_EQ(a.sizeBytes, c.sent.sizeBytes);  // what was sent
        EXPECT_EQ(a.pageCount, c.sent.pageCount);
        // Describes the bytes read back, not the file sent: the heavy PNG returns as image/jpeg
        // while its display name is still noise.png.
        EXPECT_EQ(a.mediaType, c.mediaType);
        if (c.previewSize.isEmpty()) {
            EXPECT_TRUE(a.bytes.isEmpty());
        } else {
            EXPECT_EQ(decodedSize(a.bytes), c.previewSize);
            // The limit holds for each preview that is kept, including the small image stored
            // unchanged.
            EXPECT_LE(a.bytes.size(), 256 * 1024);
        }
        if (c.sameBytes) {
            EXPECT_EQ(a.bytes, c.sent.bytes);
        }
    }

    // Replaced without attachments, the message loses them; with others, it
    // has only those.
    test::await(db->appendMessage("s", msg("image-only", "now with text", 1000)));
    // A store replaces the message as a whole, so leaving the attachments out removes the earlier
    // ones and does not mean "unchanged".
    EXPECT_TRUE(test::await(db->loadMessages("s"))[0].attachments.isEmpty());
    Message again = msg("image-only", "", 1000);
    // Takes the small image, whose bytes are kept as they are.
    again.attachments = {cases[2].sent};
    test::await(db->appendMessage("s", again));
    ASSERT_EQ(test::await(db->loadMessages("s"))[0].attachments.size(), 1);

    // The wipes take the attachments with the messages.
    Raw raw(path);
    test::await(db->deleteAll());
    // Counted in the table itself, because a load by session could not show attachment rows left
    // behind without their message.
    EXPECT_EQ(raw.value("SELECT count(*) FROM message_attachments").toInt(), 0);
    test::await(db->appendMessage("s", again));
    // Puts a row back, so that the zero after the next wipe is the work of that wipe.
    EXPECT_EQ(raw.value("SELECT count(*) FROM message_attachments").toInt(), 1);
    EXPECT_TRUE(test::await(db->wipeForUserSwitch()));
    EXPECT_EQ(raw.value("SELECT count(*) FROM message_attachments").toInt(), 0);
}

// Follows two cards through storing, reopening and answering: one with a payload and choices, the
// other already confirmed and with the payload it was executed with.
TEST_F(MessageDetailsTest, ActionCardsAreKeptWithTheirStateAndMaps) {
    MessageActionProposal pending;
    pending.id = "p1";
    pending.kind = ProposalKind::selectOne;
    pending.title = "Pick a folder";
    pending.description = "Where should it go?";
    // The members are deliberately not in alphabetical order, so storage that sorted them would be
    // noticed.
    pending.payload = OrderedJson{{"value", "b"}, {"also", 1}};
    pending.modifyOptions = parseOrderedJson(QString(R"({"choices":[{"key":"a","label":"A"},{"key":"b","label":"B"}]})"));
    MessageActionProposal done;
    done.id = "p2";
    done.kind = ProposalKind::confirm;
    done.title = "Send it";
    done.state = ProposalState::confirmed;
    done.executedPayload = OrderedJson{{"sent", true}};
    Message reply = msg("reply", "Two things.", 1000, MessageRole::agent);
    reply.agentId = "a1";
    reply.proposals = {pending, done};
    test::await(db->appendMessage("s", reply));

    reopen();
    auto loaded = test::await(db->loadMessages("s"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].proposals, reply.proposals);  // maps compared with their member order
    // Spells the order out as text: "value" stays ahead of "also".
    EXPECT_EQ(toCompactText(loaded[0].proposals[0].payload), R"({"value":"b","also":1})");
    // A map that was never set stays absent and does not come back as an empty object.
    EXPECT_EQ(loaded[0].proposals[0].executedPayload, std::nullopt);

    // Answering the card stores the message again with the new state.
    QList<MessageActionProposal> answered = loaded[0].proposals;
    answered[0].state = ProposalState::declined;
    // Stores the changed cards under the same message id, so the earlier version is replaced and
    // not joined by a second one.
    test::await(db->appendMessage("s", loaded[0].copyWith(std::nullopt, std::nullopt, std::nullopt, answered)));
    reopen();
    loaded = test::await(db->loadMessages("s"));
    EXPECT_EQ(loaded[0].proposals[0].state, ProposalState::declined);
    // The other card has to come through the rewrite with its own state.
    EXPECT_EQ(loaded[0].proposals[1].state, ProposalState::confirmed);
}

// Damage is contained at the smallest part that can be dropped: a whole card column, one card, or
// one attachment. The messages themselves still load.
TEST_F(MessageDetailsTest, UnreadableCardsAndAttachmentsAreLeftOutNotTheConversation) {
    test::await(db->appendMessage("s", msg("m1", "one", 1)));
    test::await(db->appendMessage("s", msg("m2", "two", 2)));
    // Closes the store before its rows are edited by hand, so the next one reads the damaged
    // values from the file.
    db.reset();
    {
        Raw raw(path);
        raw.exec("UPDATE messages SET proposals = 'not json' WHERE id = 'm1'");
        raw.exec(R"(UPDATE messages SET proposals = '[{"id":"ok","kind":"confirm","title":"T","description":"",)"
                 R"("state":"pending"},{"id":"bad","kind":"teleport","title":"T","description":"","state":"pending"}]')"
                 " WHERE id = 'm2'");
        // The kind 'hologram' is unknown while 'text' is valid. The bad row has position 0, so
        // dropping it must not take the good one after it along.
        raw.exec("INSERT INTO message_attachments (message_id, position, id, kind, display_name, media_type, "
                 "size_bytes) VALUES ('m2', 0, 'x', 'hologram', 'x.bin', 'x/y', 1), "
                 "('m2', 1, 'y', 'text', 'y.txt', 'text/plain', 2)");
    }
    // Starts before the reopening so that warnings from opening and from loading are both
    // captured.
    test::LogCapture logs;
    reopen();
    const auto loaded = test::await(db->loadMessages("s"));
    ASSERT_EQ(ids(loaded), (QStringList{"m1", "m2"}));
    EXPECT_TRUE(loaded[0].proposals.isEmpty());
    // One of the two cards has the unknown kind "teleport"; the readable one in the same array is
    // kept.
    ASSERT_EQ(loaded[1].proposals.size(), 1);
    EXPECT_EQ(loaded[1].proposals[0].id, "ok");
    ASSERT_EQ(loaded[1].attachments.size(), 1);
    EXPECT_EQ(loaded[1].attachments[0].id, "y");
    // Says "cards" because the column is not JSON and nothing in it can be saved; the next warning
    // says "card" for a single entry that was left out.
    EXPECT_TRUE(logs.containsPart("[WARN] [ChatDB] Unreadable action cards of message m1"));
    EXPECT_TRUE(logs.containsPart("[WARN] [ChatDB] Unreadable action card of message m2"));
    EXPECT_TRUE(logs.containsPart("[WARN] [ChatDB] Unreadable attachment of message m2"));
}

TEST_F(MessageDetailsTest, AVersion4FileUpgradesKeepingItsMessagesAndIndex) {
    // Closes the store on the fixture's own file before the path is changed.
    db.reset();
    path = home.path() + "/v4.db";
    writeVersion4File(path);
    reopen();
    EXPECT_TRUE(db->hasSearchIndex());
    EXPECT_TRUE(db->keepsMessageDetails());
    // Rows from version 4 have no place, so their times decide; the tool call and its reply share
    // 20 and keep the order in which they were written.
    EXPECT_EQ(ids(test::await(db->loadMessages("s"))), (QStringList{"v4-user", "v4-tool", "v4-reply"}));
    // Finds the reply alone: "an old question" shares just the first word.
    EXPECT_EQ(test::await(db->searchMessages("old answer")).size(), 1);

    Message user = msg("new-user", "", 30);
    user.attachments = {attachment("n", MessageAttachmentKind::text, "n.txt", "text/plain", "x")};
    test::await(db->appendMessage("s", user));
    // Placed at 30 although its own time is 40, so it has to land between the question and the
    // reply, which are both at 30.
    test::await(db->appendMessage("s", toolCall("new-tool", 40, 30)));
    test::await(db->appendMessage("s", msg("new-reply", "a new answer", 30, MessageRole::agent)));
    reopen();
    const auto loaded = test::await(db->loadMessages("s"));
    // Old rows without a place and new ones with a place sort together in one sequence.
    EXPECT_EQ(ids(loaded), (QStringList{"v4-user", "v4-tool", "v4-reply", "new-user", "new-tool", "new-reply"}));
    EXPECT_EQ(loaded[3].attachments.size(), 1);
    db.reset();

    Raw raw(path);
    // A plain 5, because this test is about the step from version 4 to version 5 in particular.
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 5);
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name IN ('message_attachments', "
                         "'message_attachments_replaced', 'idx_messages_session_order') ORDER BY name"),
              (QStringList{"idx_messages_session_order", "message_attachments", "message_attachments_replaced"}));
    // A conversation loads through the index, without sorting.
    const QStringList plan = raw.column(
        "EXPLAIN QUERY PLAN SELECT * FROM messages WHERE session_id = 's' AND is_typing = 0 "
        "ORDER BY coalesce(order_ms, timestamp_ms) ASC, rowid ASC",
        3);
    // SQLite can use an index on an expression only when the query sorts by that same expression,
    // so the ORDER BY text here and the index definition have to stay in step.
    EXPECT_TRUE(plan.join(" ").contains("idx_messages_session_order")) << plan.join("\n").toStdString();
    // SQLite names a temporary B-tree in the plan when it has to sort the rows itself, so its
    // absence means the index already delivers them in order.
    EXPECT_FALSE(plan.join(" ").contains("TEMP B-TREE")) << plan.join("\n").toStdString();
}

TEST_F(MessageDetailsTest, AFailedUpgradeRollsBackToVersion4AndIsTriedAgainAtTheNextStart) {
    db.reset();
    path = home.path() + "/clash.db";
    // A table of that name already there: the step fails after it added the
    // columns and the index.
    writeVersion4File(path, {"CREATE TABLE message_attachments (something TEXT)",
                             "INSERT INTO message_attachments VALUES ('kept')"});
    // Installed before the reopening, since the failed upgrade is logged while the store opens.
    test::LogCapture logs;
    // Also asserts that the store is open: failing at this step costs the message details but not
    // the store, unlike the failed version 1 upgrade, which leaves it closed.
    reopen();
    EXPECT_TRUE(logs.contains("[ERROR] [ChatDB] Message details upgrade failed; storing messages without "
                              "attachments, action cards and places"));
    // The search index came with version 4 and is not part of the step that was rolled back.
    EXPECT_TRUE(db->hasSearchIndex());
    EXPECT_FALSE(db->keepsMessageDetails());

    // Everything works as at version 4: the text is stored, the rest is not.
    Message user = msg("new-user", "with a file", 30);
    user.attachments = {attachment("n", MessageAttachmentKind::text, "n.txt", "text/plain", "x")};
    Message reply = msg("new-reply", "a new answer", 30, MessageRole::agent);
    // An empty card is enough, since the point is that no card is stored at all.
    reply.proposals = {MessageActionProposal{}};
    test::await(db->appendMessage("s", user));
    test::await(db->appendMessage("s", reply));
    auto loaded = test::await(db->loadMessages("s"));
    EXPECT_EQ(ids(loaded), (QStringList{"v4-user", "v4-tool", "v4-reply", "new-user", "new-reply"}));
    // The message is accepted and its attachment dropped, so callers need not ask
    // keepsMessageDetails() before storing.
    EXPECT_TRUE(loaded[3].attachments.isEmpty());
    EXPECT_TRUE(loaded[4].proposals.isEmpty());
    EXPECT_EQ(test::await(db->searchMessages("new answer")).size(), 1);
    // Has to work without the attachment table of the store's own; the row in the table that was
    // already there is checked further down.
    test::await(db->deleteAll());
    EXPECT_TRUE(test::await(db->loadMessages("s")).isEmpty());
    db.reset();
    {
        Raw raw(path);
        // With the version still at 4, the next opening tries the same step again.
        EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 4);
        EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name IN ('message_attachments_replaced', "
                             "'idx_messages_session_order')"),
                  QStringList{});
        // Reading the column list as a table lets both added columns be counted at once; 0 means
        // that neither outlived the rollback.
        EXPECT_EQ(raw.value("SELECT count(*) FROM pragma_table_info('messages') WHERE name IN ('order_ms', "
                            "'proposals')")
                      .toInt(),
                  0);
        EXPECT_EQ(raw.column("SELECT something FROM message_attachments"), QStringList{"kept"});  // not ours: untouched
        raw.exec("DROP TABLE message_attachments");
    }

    // With the obstacle gone, the next start upgrades.
    logs.clear();
    // The file is at version 4 again and the name is free, so the same step can now run to its
    // end.
    reopen();
    EXPECT_TRUE(db->keepsMessageDetails());
    EXPECT_FALSE(logs.containsPart("[ERROR]"));
    test::await(db->appendMessage("s", user));
    // The same message that lost its attachment above now keeps it. It is the first one loaded
    // because deleteAll() emptied the conversation.
    EXPECT_EQ(test::await(db->loadMessages("s"))[0].attachments.size(), 1);
}

} // namespace chat_message_details_test
