#include "core/storage/chat_database.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <QSet>
#include <gtest/gtest.h>

namespace chat_message_pages_test {

using namespace corvanell;

namespace {

// A conversation of `n` messages: times a minute apart except runs of equal
// times (the order first stored decides), and every seventh message placed
// at an earlier message's time (a tool call shown above its reply).
QList<Message> conversation(int n) {
    QList<Message> out;
    const qint64 start = 1'760'000'000'000;
    for (int i = 0; i < n; ++i) {
        Message m;
        m.id = QStringLiteral("m%1").arg(i);
        m.content = QStringLiteral("message %1").arg(i);
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        m.timestamp = QDateTime::fromMSecsSinceEpoch(start + (i / 3) * 60'000);
        if (i % 7 == 6) {
            m.type = MessageType::toolCall;
            m.placedAt = QDateTime::fromMSecsSinceEpoch(start + ((i - 4) / 3) * 60'000);
        }
        out << m;
    }
    return out;
}

QStringList ids(const QList<Message> &list) {
    QStringList out;
    for (const auto &m : list) out << m.id;
    return out;
}

class ChatMessagePagesTest : public test::TempHomeTest {
protected:
    void SetUp() override { test::await(db.open()); }
    // Every page from the newest back, joined oldest first.
    QStringList walk(int pageSize, int *pages) {
        QStringList joined;
        std::optional<ChatMessagePosition> before;
        *pages = 0;
        for (;;) {
            const ChatMessagePage page = test::await(db.loadMessagePage("s1", pageSize, before));
            EXPECT_LE(page.messages.size(), pageSize);
            if (page.messages.isEmpty()) {
                EXPECT_FALSE(page.hasOlder);
                break;
            }
            ++*pages;
            joined = ids(page.messages) + joined;
            if (!page.hasOlder) break;
            EXPECT_EQ(page.messages.size(), pageSize);  // only the oldest page is short
            before = page.oldest;
        }
        return joined;
    }
    ChatDatabase db;
};

} // namespace

// Walking a conversation back a page at a time gives every message once, in
// the conversation's order, whatever its length around the page size; the
// same after a restart over the same file.
TEST_F(ChatMessagePagesTest, PagesBackToTheStartWithoutGapsOrRepeats) {
    for (int n : {0, 1, 49, 50, 51, 100, 101, 137}) {
        test::await(db.deleteAll());
        for (const Message &m : conversation(n)) test::await(db.appendMessage("s1", m));
        Message elsewhere = conversation(1).first();
        elsewhere.id = "elsewhere";
        test::await(db.appendMessage("other", elsewhere));  // another conversation's row
        const QStringList whole = ids(test::await(db.loadMessages("s1")));
        ASSERT_EQ(whole.size(), n);
        for (int pageSize : {1, 7, 50}) {
            int pages = 0;
            const QStringList walked = walk(pageSize, &pages);
            EXPECT_EQ(walked, whole) << n << " messages, pages of " << pageSize;
            EXPECT_EQ(QSet<QString>(walked.cbegin(), walked.cend()).size(), walked.size());
            EXPECT_EQ(pages, (n + pageSize - 1) / pageSize) << n << " messages, pages of " << pageSize;
        }
    }
    test::await(db.close());
    ChatDatabase again;
    test::await(again.open());
    const ChatMessagePage newest = test::await(again.loadMessagePage("s1", 50));
    const QStringList whole = ids(test::await(again.loadMessages("s1")));
    EXPECT_EQ(ids(newest.messages), whole.mid(whole.size() - 50));
    EXPECT_TRUE(newest.hasOlder);
}

// A page's messages are whole: cards, places and attachments as stored.
TEST_F(ChatMessagePagesTest, APageCarriesWhatTheMessagesHold) {
    Message m = conversation(1).first();
    MessageAttachment a;
    a.id = "a1";
    a.kind = MessageAttachmentKind::text;
    a.displayName = "notes.txt";
    a.mediaType = "text/plain";
    a.sizeBytes = 12;
    a.bytes = "hello there!";
    m.attachments << a;
    test::await(db.appendMessage("s1", m));
    const ChatMessagePage page = test::await(db.loadMessagePage("s1", 10));
    ASSERT_EQ(page.messages.size(), 1);
    ASSERT_EQ(page.messages[0].attachments.size(), 1);
    EXPECT_EQ(page.messages[0].attachments[0].displayName, "notes.txt");
    EXPECT_EQ(page.messages[0].attachments[0].sizeBytes, 12);
    EXPECT_FALSE(page.hasOlder);
}

// What comes before a page: how many messages the history takes and the
// first of them, and nothing of the page itself; blank ones (some with an
// attachment, which the history takes) among them.
TEST_F(ChatMessagePagesTest, CountsWhatComesBeforeAPage) {
    QList<Message> messages = conversation(137);
    for (int i = 2; i < messages.size(); i += 5) {
        messages[i].content = QStringLiteral(" \u3000\n");
        if (i % 10 == 2) {
            MessageAttachment a;
            a.id = "a" + messages[i].id;
            a.kind = MessageAttachmentKind::text;
            a.displayName = "notes.txt";
            a.mediaType = "text/plain";
            a.sizeBytes = 2;
            a.bytes = "hi";
            messages[i].attachments << a;
        }
    }
    for (const Message &m : messages) test::await(db.appendMessage("s1", m));
    const QList<Message> whole = test::await(db.loadMessages("s1"));
    const ChatMessagePage newest = test::await(db.loadMessagePage("s1", 50));
    const ChatMessagesBefore before = test::await(db.countMessagesBefore("s1", newest.oldest, 4));
    const QList<Message> older = whole.mid(0, whole.size() - 50);
    EXPECT_EQ(before.counted, std::count_if(older.cbegin(), older.cend(), inChatHistory));
    QStringList firstFour;
    for (const Message &m : older)
        if (inChatHistory(m) && firstFour.size() < 4) firstFour << m.id;
    EXPECT_EQ(ids(before.head), firstFour);
    ASSERT_EQ(before.head.size(), 4);
    EXPECT_EQ(before.head[2].attachments.size(), 1);  // m2: blank, with its attachment
    const ChatMessagesBefore all = test::await(db.countMessagesBefore("s1", std::nullopt, 2));
    EXPECT_EQ(all.counted, std::count_if(whole.cbegin(), whole.cend(), inChatHistory));
    EXPECT_EQ(all.head.size(), 2);
}

// The newest messages: pages back until they hold the history's 43 messages
// (more than one page where many are blank or tool calls); counted from the
// first of them, exactly what the history takes before them and the first
// four of those; nothing older at the start.
TEST_F(ChatMessagePagesTest, ReadsTheConversationsEndAndCountsWhatComesBefore) {
    struct Case {
        const char *name;
        int length;
        int blankEvery;  // 0: none blank
        bool severalPages;
    };
    const QList<Case> cases{
        {"empty", 0, 0, false},
        {"one message", 1, 0, false},
        {"one page exactly", 50, 0, false},
        {"one past a page", 51, 0, false},
        {"long", 137, 0, false},
        {"long, every other blank", 300, 2, true},
        {"all blank, to the start", 120, 1, true},
    };
    for (qsizetype c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        const QString session = QStringLiteral("end%1").arg(c);
        QList<Message> messages = conversation(cases[c].length);
        for (int i = 0; i < messages.size(); ++i)
            if (cases[c].blankEvery && i % cases[c].blankEvery == 0) messages[i].content = QStringLiteral(" \n");
        for (const Message &m : messages) test::await(db.appendMessage(session, m));
        const QList<Message> whole = test::await(db.loadMessages(session));

        const ChatMessagePage end = test::await(db.loadConversationEnd(session, 50, 43));
        const qsizetype held = end.messages.size();
        // Whole pages from the end, the first that hold 43 the history takes.
        qsizetype wanted = std::min<qsizetype>(whole.size(), 50);
        const auto taken = [&](qsizetype n) {
            return std::count_if(whole.cend() - n, whole.cend(), inChatHistory);
        };
        while (wanted < whole.size() && taken(wanted) < 43) wanted = std::min<qsizetype>(whole.size(), wanted + 50);
        EXPECT_EQ(held, wanted);
        EXPECT_EQ(held > 50, cases[c].severalPages);
        EXPECT_EQ(ids(end.messages), ids(whole.mid(whole.size() - held)));
        EXPECT_EQ(end.hasOlder, held < whole.size());
        EXPECT_EQ(end.oldest.has_value(), held > 0);
        if (!end.hasOlder) continue;
        const QList<Message> older = whole.mid(0, whole.size() - held);
        const ChatMessagesBefore before = test::await(db.countMessagesBefore(session, end.oldest, 4));
        EXPECT_EQ(before.counted, std::count_if(older.cbegin(), older.cend(), inChatHistory));
        QStringList firstFour;
        for (const Message &m : older)
            if (inChatHistory(m) && firstFour.size() < 4) firstFour << m.id;
        EXPECT_EQ(ids(before.head), firstFour);
    }
}

// The count in the file takes exactly the messages the history takes, one
// stored message of each kind in a conversation of its own; the same after a
// restart over the same file.
TEST_F(ChatMessagePagesTest, TheCountTakesWhatTheHistoryTakes) {
    struct Case {
        const char *name;
        QString content;
        MessageType type = MessageType::text;
        bool attachment = false;
        bool taken = false;
    };
    const QList<Case> cases{
        {"text", QStringLiteral("hello"), MessageType::text, false, true},
        {"text between blanks", QStringLiteral(" \t hi \n"), MessageType::text, false, true},
        {"empty", QString(), MessageType::text, false, false},
        {"ASCII white space", QStringLiteral(" \t\n\r\v\f"), MessageType::text, false, false},
        {"no-break and next-line", QStringLiteral("\u00a0\u0085"), MessageType::text, false, false},
        {"Unicode spaces", QStringLiteral("\u1680\u2003\u202f\u205f\u3000"), MessageType::text, false, false},
        {"line and paragraph separators", QStringLiteral("\u2028\u2029"), MessageType::text, false, false},
        {"zero-width space is no white space", QStringLiteral("\u200b"), MessageType::text, false, true},
        {"zero-width no-break space after a space", QStringLiteral(" \ufeff"), MessageType::text, false, true},
        {"NUL", QString(QChar(0)), MessageType::text, false, true},
        {"NUL between blanks", QStringLiteral(" ") + QChar(0) + QStringLiteral(" "), MessageType::text, false, true},
        {"emoji", QStringLiteral("\U0001F600"), MessageType::text, false, true},
        {"blank with an attachment", QStringLiteral(" "), MessageType::text, true, true},
        {"tool call", QStringLiteral("ran"), MessageType::toolCall, false, false},
        {"tool call with an attachment", QStringLiteral("ran"), MessageType::toolCall, true, false},
        {"system event", QStringLiteral("Renamed."), MessageType::systemEvent, false, true},
        {"blank delegation", QStringLiteral("\u3000"), MessageType::delegation, false, false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        Message m = conversation(1).first();
        m.id = QStringLiteral("c%1").arg(i);
        m.content = cases[i].content;
        m.type = cases[i].type;
        if (cases[i].attachment) {
            MessageAttachment a;
            a.id = "a";
            a.kind = MessageAttachmentKind::pdf;
            a.displayName = "report.pdf";
            a.mediaType = "application/pdf";
            a.sizeBytes = 4;
            a.bytes = "%PDF";
            m.attachments << a;
        }
        test::await(db.appendMessage(QStringLiteral("case%1").arg(i), m));
    }
    const auto check = [&](ChatDatabase &file) {
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const QString session = QStringLiteral("case%1").arg(i);
            const QList<Message> stored = test::await(file.loadMessages(session));
            ASSERT_EQ(stored.size(), 1) << cases[i].name;
            EXPECT_EQ(inChatHistory(stored[0]), cases[i].taken) << cases[i].name;
            const ChatMessagesBefore counted = test::await(file.countMessagesBefore(session, std::nullopt, 4));
            EXPECT_EQ(counted.counted, cases[i].taken ? 1 : 0) << cases[i].name;
            EXPECT_EQ(ids(counted.head), cases[i].taken ? QStringList{stored[0].id} : QStringList{}) << cases[i].name;
        }
    };
    check(db);
    test::await(db.close());
    ChatDatabase again;
    test::await(again.open());
    check(again);
}

} // namespace chat_message_pages_test
