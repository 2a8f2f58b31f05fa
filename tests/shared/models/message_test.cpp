/*
 * Pins the JSON form, equality and copying of a message and of the attachments and proposals it
 * carries. Small builders give one fixed value of each; the tests then change single fields and
 * compare the key order or the exact compact text, which also catches a change of order, spelling
 * or null handling. Equality is tested apart from the JSON because the two look at different
 * fields: two attachments can be equal and still be written differently.
 */
#include "shared/models/message.h"

#include <QSet>
#include <gtest/gtest.h>

namespace message_test {

using namespace corvanell;

namespace {
// Collects keys in iteration order, so comparing the result checks their order as well as their
// presence.
std::vector<std::string> keysOf(const OrderedJson &j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// Leaves agentId, isTyping, the delegation target and the three lists at their defaults; the
// expected JSON shows the first three as null, false and null, and omits the lists.
Message base() {
    Message m;
    m.id = "m1";
    m.content = "hello";
    m.role = MessageRole::agent;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    m.type = MessageType::toolCall;
    m.toolName = "clock";
    m.toolInput = "{}";
    m.toolOutput = "12:00";
    m.toolIsError = true;
    return m;
}

// The size is taken from the bytes: the default "hi!" gives sizeBytes 3 and base64 "aGkh".
MessageAttachment attachment(MessageAttachmentKind kind, QByteArray bytes = "hi!") {
    return {"a1", kind, "file", "text/plain", bytes.size(), bytes, std::nullopt};
}

MessageActionProposal proposal() {
    MessageActionProposal p;
    p.id = "p1";
    p.kind = ProposalKind::folderPick;
    p.title = "Pick";
    p.description = "Choose a folder";
    return p;
}
} // namespace

TEST(MessageTest, JsonKeysInOrderWithListsOnlyWhenNonEmpty) {
    Message m = base();
    const std::vector<std::string> scalars = {"id",   "content", "role",     "agentId",   "timestamp",  "isTyping",
                                              "type", "delegationTargetAgentId", "toolName", "toolInput", "toolOutput",
                                              "toolIsError"};
    EXPECT_EQ(keysOf(m.toJson()), scalars);
    EXPECT_EQ(toCompactText(m.toJson()),
              R"({"id":"m1","content":"hello","role":"agent","agentId":null,"timestamp":1700000000123,)"
              R"("isTyping":false,"type":"toolCall","delegationTargetAgentId":null,"toolName":"clock",)"
              R"("toolInput":"{}","toolOutput":"12:00","toolIsError":true})");

    m.attachments = {attachment(MessageAttachmentKind::text)};
    auto withAttachment = scalars;
    withAttachment.push_back("attachments");
    EXPECT_EQ(keysOf(m.toJson()), withAttachment);

    // The skill ids are set after the attachments yet come out before them: toJson() fixes the
    // order, not the assignments.
    m.injectedSkillIds = {"s1"};
    m.proposals = {proposal()};
    auto all = scalars;
    all.insert(all.end(), {"injectedSkillIds", "attachments", "proposals"});
    EXPECT_EQ(keysOf(m.toJson()), all);
    EXPECT_EQ(m.toJson()["injectedSkillIds"], OrderedJson::array({"s1"}));
}

TEST(MessageTest, AttachmentJsonAndEquality) {
    struct Case {
        MessageAttachmentKind kind;
        std::optional<int> pages;
        const char *json;
    };
    const Case cases[] = {
        {MessageAttachmentKind::text, std::nullopt,
         R"({"id":"a1","kind":"text","displayName":"file","mediaType":"text/plain","sizeBytes":3,"bytesBase64":"aGkh"})"},
        {MessageAttachmentKind::image, std::nullopt,
         R"({"id":"a1","kind":"image","displayName":"file","mediaType":"text/plain","sizeBytes":3,"bytesBase64":"aGkh"})"},
        {MessageAttachmentKind::pdf, 12,
         R"({"id":"a1","kind":"pdf","displayName":"file","mediaType":"text/plain","sizeBytes":3,"pageCount":12})"},
    };
    // The pdf case holds the same three bytes as the others, but its JSON has pageCount in place
    // of bytesBase64; sizeBytes is still written.
    for (const auto &c : cases) {
        auto a = attachment(c.kind);
        a.pageCount = c.pages;
        EXPECT_EQ(toCompactText(a.toJson()), c.json);
    }
    // Standard base64 with padding and "+/".
    EXPECT_EQ(attachment(MessageAttachmentKind::image, QByteArray("\xfb\xff", 2)).toJson()["bytesBase64"], "+/8=");

    // Both contents are three bytes long, so sizeBytes agrees and the bytes alone differ. Equality
    // leaves them out, and so must the hash, or the QSet below would keep two entries.
    const auto a = attachment(MessageAttachmentKind::image, "one");
    const auto b = attachment(MessageAttachmentKind::image, "two");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    auto c = a;
    c.pageCount = 1;
    EXPECT_NE(a, c);
    c = a;
    c.mediaType = "image/png";
    EXPECT_NE(a, c);
    EXPECT_EQ((QSet<MessageAttachment>{a, b}).size(), 1);
}

TEST(MessageTest, ProposalJsonAndEquality) {
    auto p = proposal();
    // With nothing set, payload, modifyOptions and executedPayload leave no key behind, while
    // state is written even at its default.
    EXPECT_EQ(keysOf(p.toJson()), (std::vector<std::string>{"id", "kind", "title", "description", "state"}));
    p.payload = OrderedJson{{"path", "/tmp"}};
    p.modifyOptions = OrderedJson{{"allow", true}};
    p.state = ProposalState::modified;
    p.executedPayload = OrderedJson{{"path", "/home"}};
    EXPECT_EQ(toCompactText(p.toJson()),
              R"({"id":"p1","kind":"folderPick","title":"Pick","description":"Choose a folder","payload":{"path":"/tmp"},)"
              R"("modifyOptions":{"allow":true},"state":"modified","executedPayload":{"path":"/home"}})");
    // An empty executed payload is still present.
    auto q = proposal();
    q.executedPayload = OrderedJson::object();
    EXPECT_EQ(keysOf(q.toJson()).back(), "executedPayload");
    EXPECT_NE(q, proposal());

    auto x = proposal();
    auto y = proposal();
    // Key order is part of a payload's value: the same two members in another order make the
    // proposals unequal.
    x.payload = OrderedJson{{"a", 1}, {"b", 2}};
    y.payload = OrderedJson{{"b", 2}, {"a", 1}};
    EXPECT_NE(x, y);
    y.payload = OrderedJson{{"a", 1}, {"b", 2}};
    EXPECT_EQ(x, y);
    EXPECT_EQ(qHash(x), qHash(y));
    y.state = ProposalState::declined;
    EXPECT_NE(x, y);
}

TEST(MessageTest, CopyWithChangesOnlyTheGivenFields) {
    // Fields are moved off their defaults so that one dropped by the copy would show up below.
    Message m = base();
    m.isTyping = true;
    m.agentId = "ag";
    m.attachments = {attachment(MessageAttachmentKind::pdf)};
    m.injectedSkillIds = {"s"};
    // An argument of std::nullopt keeps the current value, while false counts as given.
    const Message c = m.copyWith(std::nullopt, false);
    EXPECT_FALSE(c.isTyping);
    EXPECT_EQ(c.id, m.id);
    EXPECT_EQ(c.content, m.content);
    EXPECT_EQ(c.timestamp, m.timestamp);
    EXPECT_EQ(c.attachments, m.attachments);
    EXPECT_EQ(c.injectedSkillIds, m.injectedSkillIds);
    EXPECT_EQ(c.toolName, m.toolName);
    EXPECT_EQ(c.toolInput, m.toolInput);
    EXPECT_EQ(c.toolOutput, m.toolOutput);
    EXPECT_EQ(c.toolIsError, m.toolIsError);
    EXPECT_EQ(c.agentId, m.agentId);
    EXPECT_TRUE(m.isTyping);  // the original is unchanged

    // The empty list is a given value too, so it clears the skill ids; std::nullopt in its place
    // would have kept "s".
    const Message d = m.copyWith("new text", std::nullopt, QStringList{}, QList<MessageActionProposal>{proposal()});
    EXPECT_EQ(d.content, "new text");
    EXPECT_TRUE(d.isTyping);
    EXPECT_TRUE(d.injectedSkillIds.isEmpty());
    EXPECT_EQ(d.proposals.size(), 1);
}

} // namespace message_test
