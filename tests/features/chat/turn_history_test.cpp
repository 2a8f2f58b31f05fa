#include "features/chat/services/agent_prompt_builder.h"
#include "features/chat/services/prompt_assembly.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace turn_history_test {

using namespace corvanell;

namespace {

// A conversation of `n` rows where every `skipEvery`-th row is one the
// history leaves out, in turn a tool call, a typing bubble and a blank text.
QList<Message> conversation(int n, int skipEvery) {
    QList<Message> out;
    for (int i = 0; i < n; ++i) {
        Message m;
        m.id = QStringLiteral("m%1").arg(i);
        m.role = i % 2 ? MessageRole::agent : MessageRole::user;
        m.content = QStringLiteral("message %1").arg(i);
        if (skipEvery > 0 && i % skipEvery == skipEvery - 1) {
            switch ((i / skipEvery) % 3) {
            case 0: m.type = MessageType::toolCall; break;
            case 1: m.isTyping = true; break;
            default: m.content = QStringLiteral(" \n\t "); break;
            }
        }
        out << m;
    }
    return out;
}

QStringList texts(const QList<LlmMessage> &messages) {
    QStringList out;
    for (const auto &m : messages) out << m.role + ": " + m.content;
    return out;
}

} // namespace

// The history built from the conversation's two ends is exactly the window
// of the whole history, around the window's edges (43, 44, 45 messages with
// the outgoing one) and with rows the history leaves out among them.
TEST(TurnHistory, ItsEndsGiveExactlyTheWindowOfTheWholeHistory) {
    struct Case {
        int rows;
        int skipEvery;  // 0: every row is taken
    };
    const Case cases[] = {{0, 0},  {1, 0},  {4, 0},  {5, 0},   {42, 0},  {43, 0},  {44, 0},  {45, 0},
                          {50, 0}, {43, 5}, {49, 5}, {52, 4},  {60, 2},  {300, 3}, {1000, 0}, {7, 1}};
    for (const Case &c : cases) {
        const QList<Message> messages = conversation(c.rows, c.skipEvery);
        const auto count = std::count_if(messages.cbegin(), messages.cend(), inTurnHistory);
        const LlmMessage outgoing = LlmMessage::user(QStringLiteral("the new one"));

        QList<LlmMessage> whole = turnHistory(messages);
        ASSERT_EQ(whole.size(), count);
        whole.append(outgoing);
        const QList<LlmMessage> expected =
            windowChatHistory<LlmMessage>(whole, [](const QString &marker) { return LlmMessage::user(marker); });

        const QList<LlmMessage> fromEnds = windowedTurnHistory(turnHistoryEnds(messages, count), outgoing);
        EXPECT_EQ(texts(fromEnds), texts(expected)) << c.rows << " rows, skipping every " << c.skipEvery;
    }
}

// Blank means white space of any kind; attachments alone are enough.
TEST(TurnHistory, TakesTextOrAttachmentsAndLeavesOutBubblesAndToolCalls) {
    Message text;
    text.content = QStringLiteral("  hi ");
    EXPECT_TRUE(inTurnHistory(text));
    Message blank;
    blank.content = QStringLiteral("\u00a0\n\t ");
    EXPECT_FALSE(inTurnHistory(blank));
    Message picture = blank;
    picture.attachments << MessageAttachment{};
    EXPECT_TRUE(inTurnHistory(picture));
    Message typing = text;
    typing.isTyping = true;
    EXPECT_FALSE(inTurnHistory(typing));
    Message tool = text;
    tool.type = MessageType::toolCall;
    EXPECT_FALSE(inTurnHistory(tool));
}

} // namespace turn_history_test
