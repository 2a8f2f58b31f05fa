#include "features/chat/models/chat_format.h"
#include "features/chat/models/markdown_blocks.h"
#include "features/chat/viewmodels/chat_message_blocks.h"
#include "features/chat/viewmodels/chat_message_list_model.h"
#include "core/utils/clock.h"
#include "support/async.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace chat_list_test {

using namespace corvanell;

namespace {

Message textMessage(int i, MessageRole role = MessageRole::agent) {
    Message m;
    m.id = QStringLiteral("m%1").arg(i);
    m.content = QStringLiteral("message %1").arg(i);
    m.role = role;
    m.agentId = QStringLiteral("a1");
    return m;
}

QList<Message> conversation(int n) {
    QList<Message> out;
    for (int i = 0; i < n; ++i) out.append(textMessage(i));
    return out;
}

// A clock whose time moves only when told, holding the calls asked for
// later until the test runs the ones due.
class HeldClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advance(std::chrono::milliseconds d) { m_now = m_now.addMSecs(d.count()); }
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override {
        advance(delay);
        co_return;
    }
    void callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override {
        m_calls.append({m_now.addMSecs(delay.count()), context, std::move(fn)});
    }
    // Calls waiting, their contexts alive.
    int waiting() const {
        return int(std::count_if(m_calls.cbegin(), m_calls.cend(), [](const Call &c) { return !c.context.isNull(); }));
    }
    // Runs the calls due by now whose contexts are alive.
    void runDue() {
        QList<Call> due;
        for (auto it = m_calls.begin(); it != m_calls.end();) {
            if (it->at <= m_now) {
                due.append(*it);
                it = m_calls.erase(it);
            } else {
                ++it;
            }
        }
        for (const Call &c : due)
            if (c.context) c.fn();
    }

private:
    struct Call {
        QDateTime at;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    QList<Call> m_calls;
};

QString idAt(const ChatMessageListModel &model, int row) {
    return model.data(model.index(row), ChatMessageListModel::IdRole).toString();
}

} // namespace

TEST(MarkdownBlocks, SplitsAtBlankLinesOutsideFences) {
    const QString text = QStringLiteral(
        "# Title\n\nFirst paragraph\nstill first.\n\n```cpp\nint a;\n\nint b;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    EXPECT_EQ(splitMarkdownBlocks(text),
              (QStringList{QStringLiteral("# Title"), QStringLiteral("First paragraph\nstill first."),
                           QStringLiteral("```cpp\nint a;\n\nint b;\n```"),
                           QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |")}));
    EXPECT_TRUE(splitMarkdownBlocks(QStringLiteral("\n\n  \n")).isEmpty());
}

// A growing reply: finished blocks never change again; only the last one
// does, and new blocks are appended.
TEST(MarkdownBlocks, GrowingTextTouchesOnlyTheLastBlock) {
    MarkdownBlockModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.setText(QStringLiteral("One para"));
    EXPECT_EQ(model.rowCount(), 1);
    model.setText(QStringLiteral("One paragraph.\n\nTwo"));
    EXPECT_EQ(model.rowCount(), 2);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);

    changed.clear();
    for (QString t = QStringLiteral("One paragraph.\n\nTwo"); t.size() < 400; t += QStringLiteral(" more")) {
        model.setText(t);
    }
    EXPECT_EQ(model.rowCount(), 2);
    for (const auto &args : changed) {
        EXPECT_EQ(args.at(0).value<QModelIndex>().row(), 1);
        EXPECT_EQ(args.at(1).value<QModelIndex>().row(), 1);
    }
    EXPECT_EQ(model.data(model.index(0), MarkdownBlockModel::TextRole).toString(), QStringLiteral("One paragraph."));

    // A fence opened in the last block keeps blank lines inside it.
    model.setText(QStringLiteral("One paragraph.\n\n```\ncode\n\nmore"));
    EXPECT_EQ(model.rowCount(), 2);
    // A text that is not a continuation is read again from the start.
    model.setText(QStringLiteral("Other"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(model.data(model.index(0), MarkdownBlockModel::TextRole).toString(), QStringLiteral("Other"));
}

// A block reads from the right when one of its lines (a paragraph, a list
// item, a line of code, to the layout) starts with a right-to-left letter;
// a block that starts in Arabic as it streams in says so from its first piece.
TEST(MarkdownBlocks, TellWhetherALineReadsFromTheRight) {
    const struct {
        const char *name;
        QString text;
        bool rightToLeft;
    } cases[] = {
        {"English", QStringLiteral("Plain **English** text."), false},
        {"empty", QString(), false},
        {"Arabic", QStringLiteral("مرحبا **بك**"), true},
        {"Hebrew after neutral marks", QStringLiteral("- 1. «שלום»"), true},
        {"a later line of a list", QStringLiteral("- first\n- שני"), true},
        {"English with an Arabic word inside", QStringLiteral("The word مرحبا means hello."), false},
        {"digits then Arabic", QStringLiteral("42 مرحبا"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasRightToLeftLine(c.text), c.rightToLeft);
    }
    MarkdownBlockModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setText(QStringLiteral("Intro.\n\n1. "));
    EXPECT_FALSE(model.data(model.index(1), MarkdownBlockModel::RightToLeftRole).toBool());
    model.setText(QStringLiteral("Intro.\n\n1. مرحبا"));
    EXPECT_TRUE(model.data(model.index(1), MarkdownBlockModel::RightToLeftRole).toBool());
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(changed.last().at(2).value<QList<int>>().contains(MarkdownBlockModel::RightToLeftRole));
    EXPECT_EQ(model.roleNames().value(MarkdownBlockModel::RightToLeftRole), QByteArray("rightToLeft"));
}

TEST(ChatMessageList, ShowsTheNewestPageFirstAndOlderPagesOnRequest) {
    ChatMessageListModel model;
    model.setPageSize(50);
    model.reset(conversation(120));
    EXPECT_EQ(model.rowCount(), 50);
    EXPECT_EQ(model.totalCount(), 120);
    EXPECT_EQ(idAt(model, 0), QStringLiteral("m119"));  // newest first
    EXPECT_EQ(idAt(model, 49), QStringLiteral("m70"));
    EXPECT_TRUE(model.canFetchMore({}));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 100);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 50);  // appended at the old end
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 99);
    EXPECT_TRUE(model.loadOlder());
    EXPECT_EQ(model.rowCount(), 120);
    EXPECT_EQ(idAt(model, 119), QStringLiteral("m0"));
    EXPECT_FALSE(model.loadOlder());
    EXPECT_FALSE(model.canFetchMore({}));
}

// Rows the owner has not read yet: the view's request past the held rows
// asks the owner once; the older rows it gives go before every held row
// and the page asked for shows at once, after the rows already shown; a
// message appended meanwhile is one inserted row, never a reset.
TEST(ChatMessageList, AsksTheOwnerForOlderRowsPastTheHeldOnes) {
    ChatMessageListModel model;
    model.setPageSize(3);
    const QList<Message> all = conversation(10);
    model.reset(all.mid(6));  // the owner holds m6 … m9
    model.setSourceHasOlder(true);
    QSignalSpy wanted(&model, &ChatMessageListModel::olderWanted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    idAt(model, 2);  // the view makes the oldest row shown
    EXPECT_TRUE(model.canFetchMore({}));
    model.fetchMore({});  // m6 from the held rows
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(wanted.size(), 0);
    model.fetchMore({});  // past the held rows: the owner is asked, once
    model.fetchMore({});
    EXPECT_EQ(wanted.size(), 1);
    EXPECT_TRUE(model.hasOlder());

    model.insertAt(4, textMessage(10));  // a new message while the owner reads
    EXPECT_EQ(idAt(model, 0), QStringLiteral("m10"));
    model.prependOlder(all.mid(3, 3));  // m3 m4 m5
    model.setSourceHasOlder(true);
    EXPECT_EQ(model.rowCount(), 8);
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r) shown << idAt(model, r);
    EXPECT_EQ(shown, (QStringList{"m10", "m9", "m8", "m7", "m6", "m5", "m4", "m3"}));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(inserted.size(), 3);  // m6, m10, then the page m5 … m3

    model.loadOlder();
    EXPECT_EQ(wanted.size(), 2);
    model.prependOlder(all.mid(0, 3));
    model.setSourceHasOlder(false);
    EXPECT_EQ(model.rowCount(), 11);
    EXPECT_EQ(idAt(model, 10), QStringLiteral("m0"));
    EXPECT_FALSE(model.hasOlder());
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.totalCount(), 11);
}

// A list drawn bottom to top, as the chat screen draws it, in a window ten
// rows tall.
const char kBottomToTopList[] = R"(
import QtQuick
ListView {
    width: 400
    height: 400
    verticalLayoutDirection: ListView.BottomToTop
    cacheBuffer: 200
    delegate: Text {
        required property string messageId
        width: ListView.view.width
        height: 40
        text: messageId
    }
}
)";

// A view laying out the newest page gets no second page while it does; the
// older rows come once it has made the oldest row shown (the user scrolled
// up to it), one page each time.
TEST(ChatMessageList, OffersOlderRowsOnlyToAViewThatMadeTheOldestRow) {
    {  // The model alone: only a request for the oldest shown row's data opens it up.
        ChatMessageListModel model;
        model.setPageSize(50);
        model.reset(conversation(120));
        EXPECT_FALSE(model.canFetchMore({}));
        idAt(model, 48);
        EXPECT_FALSE(model.canFetchMore({}));
        idAt(model, 49);
        EXPECT_TRUE(model.canFetchMore({}));
        model.fetchMore({});
        EXPECT_EQ(model.rowCount(), 100);
        EXPECT_FALSE(model.canFetchMore({})) << "the new oldest row is not made yet";
        model.insertAt(120, textMessage(120));  // a new message does not move the oldest
        idAt(model, 100);
        EXPECT_TRUE(model.canFetchMore({}));
        model.reset(conversation(120));
        EXPECT_FALSE(model.canFetchMore({})) << "a reset starts afresh";
    }

    // A real list view over it.
    ChatMessageListModel model;
    model.setPageSize(50);
    model.reset(conversation(10000));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kBottomToTopList, QUrl(QStringLiteral("qrc:/test/BottomToTopList.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject *>(&model))}}));
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    auto *list = qobject_cast<QQuickItem *>(root.get());
    QQuickWindow window;
    window.resize(400, 400);
    list->setParentItem(window.contentItem());
    window.show();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const auto count = [&] { return list->property("count").toInt(); };
    ASSERT_TRUE(test::spinUntil([&] { return count() == 50; }));
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
            window.update();
            test::spinUntil([&] { return !swapped.isEmpty(); });
        }
        test::drainEvents();
    };
    frames(3);
    EXPECT_EQ(model.rowCount(), 50) << "the view fetched a page while laying out the first";
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_FALSE(model.canFetchMore({}));

    // Scrolled up to the oldest row: one more page.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 49), Q_ARG(int, 0 /* Beginning */));
    ASSERT_TRUE(test::spinUntil([&] { return model.rowCount() == 100; }))
        << "rows: " << model.rowCount();
    frames(3);
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(inserted.size(), 1);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 99), Q_ARG(int, 0));
    ASSERT_TRUE(test::spinUntil([&] { return model.rowCount() == 150; }));
    frames(3);
    EXPECT_EQ(model.rowCount(), 150);
}

TEST(ChatMessageList, InsertsAndRemovesRowsAtTheirPlaces) {
    ChatMessageListModel model;
    model.setPageSize(3);
    model.reset(conversation(5));  // shows m4 m3 m2
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.insertAt(5, textMessage(5));  // a new message at the end of the conversation
    EXPECT_EQ(idAt(model, 0), QStringLiteral("m5"));
    EXPECT_EQ(model.rowCount(), 4);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);

    model.insertAt(0, textMessage(99));  // older than every shown row: no row yet
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.totalCount(), 7);

    model.removeAt(6);  // the newest
    EXPECT_EQ(idAt(model, 0), QStringLiteral("m4"));
    EXPECT_EQ(model.rowCount(), 3);
    while (model.loadOlder()) {}
    EXPECT_EQ(idAt(model, model.rowCount() - 1), QStringLiteral("m99"));
}

// Streamed chunks change the row's text at once, and are announced once per
// frame interval: a burst becomes one dataChanged of that one row, naming
// only what changed. A reply drawn as Markdown hands its text to its blocks
// directly, never as a role QML would hold.
TEST(ChatMessageList, CoalescesChunksIntoOneUpdatePerFrame) {
    ChatMessageListModel model;
    model.reset(conversation(10));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy flushed(&model, &ChatMessageListModel::flushed);
    QSignalSpy texts(&model, &ChatMessageListModel::messageTextChanged);
    ChatMessageBlocks blocks;
    blocks.setMessages(&model);
    blocks.setMessageId(QStringLiteral("m9"));
    EXPECT_EQ(blocks.text(), QStringLiteral("message 9"));
    Message reply = textMessage(9);
    for (int i = 0; i < 30; ++i) {
        reply.content += QStringLiteral(" chunk");
        model.changeAt(9, reply);
    }
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_EQ(model.data(model.index(0), ChatMessageListModel::ContentRole).toString(), reply.content);
    test::spinUntil([&] { return !flushed.isEmpty(); });
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 0);
    // Only the text changed: the row's lists are not read again, and its
    // plain text (empty for a Markdown reply) and "has text" stay.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(),
              (QList<int>{ChatMessageListModel::ContentRole, ChatMessageListModel::AccessibleTextRole}));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("m9"));
    EXPECT_EQ(blocks.text(), reply.content);
    EXPECT_EQ(model.data(model.index(0), ChatMessageListModel::PlainTextRole).toString(), QString());

    // A structural change announces what is pending first, at the old row.
    reply.content += QStringLiteral(" last");
    model.changeAt(9, reply);
    model.changeAt(9, reply);  // the same values again: nothing to announce
    model.insertAt(10, textMessage(10));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(blocks.text(), reply.content);
    EXPECT_FALSE(model.hasPendingChanges());
}

// The spoken text of a streaming reply (the whole reply) is announced at
// most every kSpokenIntervalMs of the model's clock, and the last one always;
// a user's row, drawn as plain text, announces its plain text.
TEST(ChatMessageList, SpeaksAStreamingReplyAtIntervalsAndAlwaysItsEnd) {
    using std::chrono::milliseconds;
    HeldClock clock;
    ChatMessageListModel model;
    model.setClock(clock);
    model.setAgents({{QStringLiteral("a1"), ChatRowAgent{QStringLiteral("Nova"), QString()}}});
    QList<Message> rows = conversation(3);
    rows[1] = textMessage(1, MessageRole::user);
    model.reset(rows);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto spoken = [&] {
        return std::count_if(changed.cbegin(), changed.cend(), [](const QList<QVariant> &args) {
            return args.at(2).value<QList<int>>().contains(ChatMessageListModel::AccessibleTextRole);
        });
    };
    Message reply = textMessage(2);
    const auto chunk = [&] {
        reply.content += QStringLiteral(" more");
        model.changeAt(2, reply);
        model.flush();
    };
    // A burst at one instant: the first chunk is spoken, the rest wait for
    // one later announcement.
    for (int i = 0; i < 20; ++i) chunk();
    EXPECT_EQ(changed.size(), 20);
    EXPECT_EQ(spoken(), 1);
    EXPECT_EQ(clock.waiting(), 1);
    // More chunks inside the interval add no announcement and no second wait.
    clock.advance(milliseconds(ChatMessageListModel::kSpokenIntervalMs - 1));
    chunk();
    clock.runDue();
    EXPECT_EQ(spoken(), 1);
    EXPECT_EQ(clock.waiting(), 1);
    // At the interval the held text is spoken: the reply as it is now.
    clock.advance(milliseconds(1));
    clock.runDue();
    EXPECT_EQ(spoken(), 2);
    EXPECT_EQ(changed.last().at(2).value<QList<int>>(), QList<int>{ChatMessageListModel::AccessibleTextRole});
    EXPECT_EQ(model.data(model.index(0), ChatMessageListModel::AccessibleTextRole).toString(),
              QStringLiteral("Nova: ") + reply.content);
    // A chunk an interval after the last announcement is spoken at once; so
    // is one after the clock was set back.
    clock.advance(milliseconds(ChatMessageListModel::kSpokenIntervalMs));
    chunk();
    EXPECT_EQ(spoken(), 3);
    clock.advance(-std::chrono::hours(1));
    chunk();
    EXPECT_EQ(spoken(), 4);
    EXPECT_EQ(clock.waiting(), 0);
    // A wait still pending when the conversation is replaced comes to nothing.
    chunk();
    EXPECT_EQ(clock.waiting(), 1);
    model.reset(rows);
    EXPECT_EQ(clock.waiting(), 0);
    changed.clear();

    Message mine = rows[1];
    mine.content = QStringLiteral("edited");
    model.changeAt(1, mine);
    model.flush();
    EXPECT_EQ(changed.last().at(2).value<QList<int>>(),
              (QList<int>{ChatMessageListModel::ContentRole, ChatMessageListModel::AccessibleTextRole,
                          ChatMessageListModel::PlainTextRole}));
    EXPECT_EQ(model.data(model.index(1), ChatMessageListModel::PlainTextRole).toString(), QStringLiteral("edited"));
}

// While a reply streams, its text reaches the blocks at most every
// kTextIntervalMs of the model's clock, as the frame timer runs (flushDue):
// the pieces in between are taken together, and a text held back is always
// handed on when its interval is up, so the last piece is never lost.
// Anything else on the row (the typing dots going, a structural change)
// goes at once, with the text as it is then.
TEST(ChatMessageList, HandsOnAStreamingTextAtIntervalsAndAlwaysItsLastPiece) {
    using std::chrono::milliseconds;
    HeldClock clock;
    ChatMessageListModel model;
    model.setClock(clock);
    QList<Message> rows = conversation(3);
    rows[2].content.clear();
    rows[2].isTyping = true;
    model.reset(rows);
    ChatMessageBlocks blocks;
    blocks.setMessages(&model);
    blocks.setMessageId(QStringLiteral("m2"));
    blocks.setActive(true);
    QSignalSpy texts(&model, &ChatMessageListModel::messageTextChanged);
    Message reply = rows[2];
    int at = 0;  // ms since the start
    enum Do { piece, firstPiece, nothing, insertRow };
    struct Step {
        int atMs;
        Do action;
        int handedOn;  // texts handed to the blocks so far
        bool shown;    // the blocks hold the reply as it is now
    };
    const Step steps[] = {
        {0, firstPiece, 1, true},  // the dots go: at once
        {5, piece, 1, false},      // within the interval: held
        {20, piece, 1, false},
        {32, nothing, 1, false},
        {33, nothing, 2, true},  // the interval is up: both pieces at once
        {40, piece, 2, false},   // the last piece of the reply
        {65, nothing, 2, false},
        {66, nothing, 3, true},  // handed on with no piece after it
        {200, piece, 4, true},   // an interval after the last: at once
        {210, piece, 4, false},
        {211, insertRow, 5, true},  // a new row: what is pending goes first
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.atMs);
        clock.advance(milliseconds(step.atMs - at));
        at = step.atMs;
        if (step.action == piece || step.action == firstPiece) {
            reply.content += QStringLiteral(" piece%1").arg(step.atMs);
            reply.isTyping = false;
            model.changeAt(2, reply);
            model.flushDue();
        } else if (step.action == insertRow) {
            model.insertAt(3, textMessage(3, MessageRole::user));
        }
        clock.runDue();
        EXPECT_EQ(texts.size(), step.handedOn);
        EXPECT_EQ(blocks.text() == reply.content, step.shown) << qPrintable(blocks.text());
    }
    EXPECT_FALSE(model.hasPendingChanges());

    // A wait still pending when the conversation is replaced comes to nothing.
    clock.advance(milliseconds(5));
    reply.content += QStringLiteral(" more");
    model.changeAt(2, reply);
    model.flushDue();
    EXPECT_GE(clock.waiting(), 1);
    model.reset(rows);
    EXPECT_EQ(clock.waiting(), 0);
    EXPECT_EQ(texts.size(), 5);
}

TEST(ChatMessageList, RowsTellTheirKindAndAgent) {
    ChatMessageListModel model;
    Message system = textMessage(0, MessageRole::system);
    Message tool = textMessage(1);
    tool.type = MessageType::toolCall;
    tool.toolName = QStringLiteral("calculator");
    Message user = textMessage(2, MessageRole::user);
    Message event = textMessage(3);
    event.type = MessageType::systemEvent;
    Message delegation = textMessage(4);
    delegation.type = MessageType::delegationResponse;
    delegation.agentId = QStringLiteral("gone");
    model.reset({system, tool, user, event, delegation});
    model.setAgents({{QStringLiteral("a1"), {QStringLiteral("Ada"), {}}}});
    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
    EXPECT_EQ(at(4, ChatMessageListModel::RowKindRole).toString(), QStringLiteral("system"));
    EXPECT_EQ(at(3, ChatMessageListModel::RowKindRole).toString(), QStringLiteral("tool"));
    EXPECT_EQ(at(3, ChatMessageListModel::AgentNameRole).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(at(2, ChatMessageListModel::RowKindRole).toString(), QStringLiteral("bubble"));
    EXPECT_TRUE(at(2, ChatMessageListModel::IsUserRole).toBool());
    EXPECT_EQ(at(1, ChatMessageListModel::RowKindRole).toString(), QStringLiteral("system"));
    EXPECT_TRUE(at(0, ChatMessageListModel::IsDelegationRole).toBool());
    EXPECT_FALSE(at(0, ChatMessageListModel::AgentKnownRole).toBool());
    EXPECT_TRUE(at(0, ChatMessageListModel::ToolInputRole).isNull());
}

TEST(ChatFormat, SizesAndPages) {
    const std::vector<std::pair<qint64, const char *>> sizes{
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1536, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"},
        {5 * 1048576 + 524288, "5.5 MB"}};
    for (const auto &[bytes, text] : sizes) EXPECT_EQ(ChatFormat::sizeText(bytes), QString::fromUtf8(text)) << bytes;
    EXPECT_EQ(ChatFormat::pageCount(1), QStringLiteral("1 page"));
    EXPECT_EQ(ChatFormat::pageCount(12), QStringLiteral("12 pages"));
    EXPECT_EQ(ChatFormat::attachmentMeta(QStringLiteral("pdf"), 2048, 3), QStringLiteral("3 pages · 2 KB"));
    EXPECT_EQ(ChatFormat::attachmentMeta(QStringLiteral("pdf"), 2048, QVariant()), QStringLiteral("2 KB"));
    EXPECT_EQ(ChatFormat::attachmentMeta(QStringLiteral("image"), 10, 3), QStringLiteral("10 B"));
}

// A text growing by pieces of any size splits into exactly the blocks of a
// whole read of the same text, at every piece: fences opened and closed
// across pieces, fence marks inside code, tables, lists, blank lines of
// spaces, line breaks at a piece's edge.
TEST(MarkdownBlocks, GrowingByAnyPiecesSplitsExactlyAsAWholeRead) {
    const QString texts[] = {
        QStringLiteral("# Title\n\nFirst paragraph\nstill first.\n\n```cpp\nint a;\n\nint b;\n```\n\n| a | b "
                       "|\n|---|---|\n| 1 | 2 |\n\nlast"),
        QStringLiteral("```md\nsome ``` inside\n\n~~~\nstill?\n~~~\n\nnot code\n```\n\nafter"),
        QStringLiteral("- one\n- two\n\n  - nested\n\n1. first\n2) second\n   \n\t\nend"),
        QStringLiteral("\n\n  \nText\n\n\n\n```\n\n\n```\n\n"),
        QStringLiteral("| h |\n|---|\n| ``` |\n\nmore\n\n~~~\nopen to the end\n\nstill code"),
    };
    for (const QString &text : texts) {
        for (int piece : {1, 2, 3, 5, 8, 64}) {
            MarkdownBlockModel model;
            for (qsizetype end = piece; end < text.size() + piece; end += piece) {
                const QString prefix = text.left(end);
                model.setText(prefix);
                QStringList rows;
                for (int r = 0; r < model.rowCount(); ++r)
                    rows << model.data(model.index(r), MarkdownBlockModel::TextRole).toString();
                ASSERT_EQ(rows, splitMarkdownBlocks(prefix)) << "pieces of " << piece << ", at " << end;
            }
        }
        // And back to a shorter text that is no continuation.
        MarkdownBlockModel model;
        model.setText(text);
        model.setText(text.left(text.size() / 2));
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << model.data(model.index(r), MarkdownBlockModel::TextRole).toString();
        EXPECT_EQ(rows, splitMarkdownBlocks(text.left(text.size() / 2)));
    }
}

namespace {

QStringList blockRows(const MarkdownBlockModel &model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.data(model.index(r), MarkdownBlockModel::TextRole).toString() +
                    (model.data(model.index(r), MarkdownBlockModel::ContinuesRole).toBool() ? QStringLiteral(" +")
                                                                                             : QString());
    return rows;
}

QString longFencedCode(int lines, const QString &eol = QStringLiteral("\n")) {
    QString out = QStringLiteral("```cpp") + eol;
    for (int i = 0; i < lines; ++i) out += QStringLiteral("    auto v%1 = f(x[%1]);  // step %1").arg(i) + eol;
    return out + QStringLiteral("```");
}

} // namespace

// A reply streamed through the list in pieces of any size, the list handing
// the text on at its own pace (every 33 ms of a clock moving 4 ms a piece):
// the reply's blocks at the end are exactly those of the whole text read at
// once, and a block is never changed again once a block after it was shown
// (the rows above the open block stay untouched while the reply grows).
TEST(MarkdownBlocks, AStreamedReplyEndsAsTheWholeTextReadAtOnce) {
    using std::chrono::milliseconds;
    const QString emoji = QStringLiteral("Faces \U0001F600\U0001F680 and \u00E9t\u00E9, \u4E2D\u6587.");
    struct Case {
        const char *name;
        QString text;
    };
    const Case cases[] = {
        {"prose", QStringLiteral("A paragraph with **bold**, *italic*, `code` and a [link](https://example.com).\n\n"
                                 "A second one, longer, that keeps going with words and more words.\n\nThird.")},
        {"a fence opened and closed mid-piece",
         QStringLiteral("Before.\n\n```js\nlet a = 1;\n\nlet b = 2;\n```\nright after\n\nAfter.")},
        {"a table, then a list", QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n- one\n- two\n  - nested"
                                                "\n\n1. first\n2. second")},
        {"a long code block, cut into pieces", QStringLiteral("Here:\n\n") + longFencedCode(260) +
                                                   QStringLiteral("\n\nDone.")},
        {"a long code block left open", longFencedCode(200).chopped(3)},
        {"carriage returns", QStringLiteral("Line one\r\nline two\r\n\r\n") + longFencedCode(150, QStringLiteral("\r\n")) +
                                 QStringLiteral("\r\n\r\nEnd.\r\n")},
        {"characters outside the basic plane", emoji + QStringLiteral("\n\n") + emoji.repeated(3) +
                                                   QStringLiteral("\n\n```\n") + emoji + QStringLiteral("\n```")},
        {"tildes, indented fences, blank lines of spaces",
         QStringLiteral("~~~\n```\nnot closed by backticks\n~~~\n   \n- item\n\n  ```\n  in the item\n  ```\n\t\nend")},
    };
    for (const Case &c : cases) {
        MarkdownBlockModel whole;
        whole.setText(c.text);
        // 1, 2 and 7 cut every character pair, surrogate pairs included.
        for (int piece : {1, 2, 7, 120, 997}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            HeldClock clock;
            ChatMessageListModel list;
            list.setClock(clock);
            Message reply = textMessage(1);
            reply.content.clear();
            reply.isTyping = true;
            list.reset({textMessage(0, MessageRole::user), reply});
            ChatMessageBlocks blocks;
            blocks.setMessages(&list);
            blocks.setMessageId(reply.id);
            int shownRows = 0;  // rows the blocks had after the last hand-off
            int touchedFinished = 0;
            QObject::connect(&blocks, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &) {
                if (from.row() < shownRows - 1) ++touchedFinished;
            });
            QObject::connect(&list, &ChatMessageListModel::messageTextChanged, [&] { shownRows = blocks.rowCount(); });
            reply.isTyping = false;
            for (qsizetype end = piece; end < c.text.size() + piece; end += piece) {
                clock.advance(milliseconds(4));
                reply.content = c.text.left(end);
                list.changeAt(1, reply);
                list.flushDue();
                clock.runDue();
            }
            clock.advance(milliseconds(ChatMessageListModel::kTextIntervalMs));
            clock.runDue();
            EXPECT_EQ(blocks.text(), c.text);
            EXPECT_EQ(blockRows(blocks), blockRows(whole));
            EXPECT_EQ(touchedFinished, 0);
        }
    }
}

} // namespace chat_list_test
