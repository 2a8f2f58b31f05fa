/*
 * Follows an agent's self-notes from their JSON form through the updater to the stores and the
 * screen. After a turn the updater renders the conversation, asks the model for proposals, parses
 * them and merges them into the record as it stands when the answer arrives. Saves go to the local
 * store first and are then mirrored to the cloud without being awaited, so store tests wait for
 * the row or for the pending writes to reach zero before they look at the table. The earlier tests
 * call the pieces directly or use a scripted model, and the later ones need the local backend.
 */
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/memory/services/memory_turn_hooks.h"
#include "features/memory/services/self_notes_updater.h"
#include "features/memory/viewmodels/agent_self_memory_notifier.h"
#include "features/memory/viewmodels/agent_self_notes_model.h"

#include "core/backend/supabase_client.h"
#include "features/agents/backend_session.h"
#include "shared/models/agent_self_memory.h"
#include "shared/services/llm/claude_llm_service.h"
#include "shared/services/llm/llm_test_support.h"
#include "support/backend_fixture.h"
#include "support/cuttable_relay.h"
#include "support/log_capture.h"
#include "support/row_signal_recorder.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace self_notes_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A fixed present, in milliseconds, so that times can be written out literally in expected JSON.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);

// Builds a note last touched a day before kNow unless told otherwise. That gap lets a test tell
// from updatedAt == kNow whether a merge changed the note.
SelfNote note(const QString &id, SelfNoteBucket bucket, const QString &text, qint64 count = 1, bool pinned = false,
              QDateTime updated = kNow.addDays(-1)) {
    SelfNote n;
    n.id = id;
    n.bucket = bucket;
    n.text = text;
    n.observationCount = count;
    n.pinned = pinned;
    n.createdAt = updated;
    n.updatedAt = updated;
    return n;
}

using Proposals = SelfNotesUpdater::Proposals;
using Proposal = SelfNotesUpdater::Proposal;

Message msg(MessageRole role, const QString &content, MessageType type = MessageType::text, bool typing = false) {
    Message m;
    m.id = QUuid::createUuid().toString();
    m.role = role;
    m.content = content;
    m.type = type;
    m.isTyping = typing;
    return m;
}

// Wraps a model reply in the shape of an Anthropic Messages response: one text block and an
// ordinary end of turn.
QByteArray anthropicText(const QString &text) {
    QJsonObject block{{"type", "text"}, {"text", text}};
    QJsonObject body{{"content", QJsonArray{block}}, {"stop_reason", "end_turn"}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// A text field of a request body: a plain text or the first text block.
QString textOf(const QJsonValue &v) {
    // A request may carry its text either as a plain string or as a list of blocks, so both forms
    // are accepted here.
    return v.isArray() ? v.toArray().first().toObject()["text"].toString() : v.toString();
}

struct Session : BackendSession {
    using BackendSession::BackendSession;
    AgentSelfMemoryRepository &repo() { return state.read(agentSelfMemoryRepositoryProvider); }
    // Gives access to hydrating, pushing and the pending count, which the plain repository
    // interface does not offer. The cast throws std::bad_cast if the provider ever yields another
    // implementation.
    CloudSyncingAgentSelfMemoryRepository &mirror() {
        return dynamic_cast<CloudSyncingAgentSelfMemoryRepository &>(repo());
    }
    AgentSelfMemoryCloudSync &sync() { return state.read(agentSelfMemoryCloudSyncProvider); }
    // Needs a signed-in user, as the current user is dereferenced without a check. cloudRows
    // depends on this as well.
    QString userId() { return auth().currentUser()->id; }
    // The user's rows: agent id to payload.
    QMap<QString, QJsonObject> cloudRows() {
        // Reads the table itself and not the repository, so a test sees what really arrived in the
        // cloud. A payload that is not an object shows up as an empty one.
        QMap<QString, QJsonObject> out;
        for (const auto &row : await(client.select("agent_self_notes", {{"user_id", userId()}})))
            out.insert(row.toObject()["agent_id"].toString(), row.toObject()["payload"].toObject());
        return out;
    }
    // The raw preferences text of the local store, or an empty text when nothing has been saved
    // yet.
    QString stored() { return state.preferences().getString(MockAgentSelfMemoryRepository::kStorageKey).value_or(""); }
};

class SelfNotesStoreTest : public LocalBackendSuite {};

} // namespace

// --- the record and its JSON ---

TEST(SelfNoteJson, DefaultsForMissingAndUnknownFields) {
    // A missing or null count becomes 1 and a missing or null pin becomes false. A bucket must be
    // given by its exact name: the number 2 is not taken as an index, and "recent_lessons" is not
    // the stored spelling, so both land in voiceNotes.
    const struct {
        const char *name;
        const char *json;
        SelfNoteBucket bucket;
        qint64 count;
        bool pinned;
    } cases[] = {
        {"count and pin missing", R"({"id":"n","text":"t","bucket":"roleDrift"})", SelfNoteBucket::roleDrift, 1, false},
        {"nulls", R"({"id":"n","text":"t","bucket":"recentLessons","pinned":null,"observationCount":null})",
         SelfNoteBucket::recentLessons, 1, false},
        {"bucket a number", R"({"id":"n","text":"t","bucket":2,"observationCount":4,"pinned":true})",
         SelfNoteBucket::voiceNotes, 4, true},
        {"bucket unknown text", R"({"id":"n","text":"t","bucket":"recent_lessons"})", SelfNoteBucket::voiceNotes, 1,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SelfNote n = SelfNote::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(n.bucket, c.bucket);
        EXPECT_EQ(n.observationCount, c.count);
        EXPECT_EQ(n.pinned, c.pinned);
    }
    // An absent text has no default, unlike the fields above, so reading such a note throws.
    EXPECT_ANY_THROW(SelfNote::fromJson(QJsonDocument::fromJson(R"({"id":"n"})").object()));
    // One bad note fails its whole record.
    EXPECT_ANY_THROW(AgentSelfMemory::fromJson(
        QJsonDocument::fromJson(R"({"agentId":"a","notes":[{"id":"n","text":"t"},{"id":"m"}]})").object()));
}

TEST(SelfNoteJson, KeyOrderAndUpdaterTimeOnlyWhenSet) {
    AgentSelfMemory m{"a1", {note("n1", SelfNoteBucket::learnedPreferences, "Short answers", 2, true, kNow)}, {}};
    // The expected text has no lastUpdaterRun key at all, which shows that an unset time is left
    // out and not written as null.
    EXPECT_EQ(toCompactText(m.toJson()),
              QStringLiteral(R"({"agentId":"a1","notes":[{"id":"n1","bucket":"learnedPreferences","text":"Short answers",)"
                             R"("pinned":true,"observationCount":2,"createdAt":1800000000000,"updatedAt":1800000000000}]})"));
    // A time 1.5 seconds before the epoch checks that negative milliseconds survive the round
    // trip.
    m.lastUpdaterRun = QDateTime::fromMSecsSinceEpoch(-1500);
    const QJsonObject json = toQJson(m.toJson()).toObject();
    EXPECT_EQ(json["lastUpdaterRun"].toInteger(), -1500);
    EXPECT_EQ(AgentSelfMemory::fromJson(json), m);
}

// A pin beats any count, so pin1 with a count of 1 comes before five with 5. The two notes with a
// count of 3 are ordered by time, and the note from another bucket is left out despite its count
// of 9.
TEST(SelfNoteJson, NotesInSortsPinnedThenCountThenNewest) {
    AgentSelfMemory m{"a",
                      {note("old3", SelfNoteBucket::voiceNotes, "a", 3, false, kNow.addDays(-3)),
                       note("pin1", SelfNoteBucket::voiceNotes, "b", 1, true),
                       note("other", SelfNoteBucket::roleDrift, "c", 9),
                       note("new3", SelfNoteBucket::voiceNotes, "d", 3, false, kNow),
                       note("five", SelfNoteBucket::voiceNotes, "e", 5)},
                      {}};
    QStringList ids;
    for (const auto &n : m.notesIn(SelfNoteBucket::voiceNotes)) ids << n.id;
    EXPECT_EQ(ids, QStringList({"pin1", "five", "new3", "old3"}));
}

// --- the updater's pieces ---

TEST(SelfNotesMerge, Table) {
    // One note in each of three buckets, with roleDrift left empty. p1 starts at 2 so that its
    // rise to 3 can be told from a freshly made note.
    const QList<SelfNote> before{
        note("v1", SelfNoteBucket::voiceNotes, "Keep replies brief and friendly"),  // 31 chars
        note("p1", SelfNoteBucket::learnedPreferences, "Prefers metric units", 2),
        note("l1", SelfNoteBucket::recentLessons, "Check the calendar before booking anything"),
    };
    // An id decides alone inside its own bucket: "anything" raises p1 from 2 to 3 although the
    // texts differ. Given under voiceNotes, the same id finds nothing and neither does the text,
    // so a new note is made. "REPLIES BRIEF AND FRIENDLY" is contained in v1, ignoring case, and
    // 26 of 31 characters is about 0.84, which is enough to reinforce it.
    const struct {
        const char *name;
        Proposals proposals;
        // Holds the count each earlier note should have after the merge, not the increase.
        QMap<QString, qint64> counts;  // expected counts of the earlier notes
        QStringList newTexts;          // the new notes after them, in order
    } cases[] = {
        {"by id within the bucket", {{SelfNoteBucket::learnedPreferences, {{"anything", QString("p1")}}}},
         {{"v1", 1}, {"p1", 3}, {"l1", 1}}, {}},
        {"id of another bucket falls back to text, else new",
         {{SelfNoteBucket::voiceNotes, {{"Prefers metric", QString("p1")}}}}, {{"v1", 1}, {"p1", 2}, {"l1", 1}},
         {"Prefers metric"}},
        {"similar text above half", {{SelfNoteBucket::voiceNotes, {{"REPLIES BRIEF AND FRIENDLY", {}}}}},
         {{"v1", 2}, {"p1", 2}, {"l1", 1}}, {}},
        {"several matches of one note count once",
         {{SelfNoteBucket::voiceNotes, {{"replies brief and friendly", {}}, {"keep replies brief and friendly", {}}}}},
         {{"v1", 2}, {"p1", 2}, {"l1", 1}}, {}},
        {"a note made in this run is no candidate",
         {{SelfNoteBucket::roleDrift, {{"Writes invoices", {}}, {"Writes invoices", {}}}}},
         {{"v1", 1}, {"p1", 2}, {"l1", 1}}, {"Writes invoices", "Writes invoices"}},
        {"reinforce by id a note made earlier in this run is not possible without its id; new notes last",
         {{SelfNoteBucket::voiceNotes, {{"Use emoji sparingly", {}}}},
          {SelfNoteBucket::recentLessons, {{"Confirm time zones", QString("nope")}}}},
         {{"v1", 1}, {"p1", 2}, {"l1", 1}}, {"Use emoji sparingly", "Confirm time zones"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SelfNote> after = SelfNotesUpdater::applyConfidenceGate(before, kNow, c.proposals);
        // Notes are never lost in the merge: the result is the earlier list plus one entry for
        // each new text. The index arithmetic below relies on that.
        ASSERT_EQ(after.size(), before.size() + c.newTexts.size());
        for (int i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].id, before[i].id);  // stored places kept
            EXPECT_EQ(after[i].text, before[i].text);
            EXPECT_EQ(after[i].observationCount, c.counts.value(before[i].id)) << before[i].id.toStdString();
            // The time moves exactly when the count does, so a note that was not reinforced keeps
            // its old date.
            EXPECT_EQ(after[i].updatedAt == kNow, after[i].observationCount != before[i].observationCount);
        }
        for (int i = 0; i < c.newTexts.size(); ++i) {
            // New notes follow the earlier ones, in the order of the proposals.
            const SelfNote &n = after[before.size() + i];
            EXPECT_EQ(n.text, c.newTexts[i]);
            EXPECT_EQ(n.observationCount, 1);
            EXPECT_FALSE(n.pinned);
            EXPECT_EQ(n.createdAt, kNow);
            // The id has to be a well-formed UUID, which also means it cannot equal a hand-written
            // id such as "v1".
            EXPECT_FALSE(QUuid::fromString(n.id).isNull());
        }
    }
}

// Where one text contains the other, the shorter length divided by the longer has to be above 0.5.
// 18 of 28 is 0.64 and reinforces, while 18 of 36 is exactly 0.5 and makes a second note.
TEST(SelfNotesMerge, SimilarityRatioMustExceedHalf) {
    const QString proposal = "likes short emails";  // 18 characters
    // The ratios noted in the table hold only for a proposal of this length, so the test stops if
    // someone edits the text.
    ASSERT_EQ(proposal.size(), 18);
    const struct {
        QString existing;
        qint64 count;
    } cases[] = {
        {"He LIKES SHORT EMAILS a lot.", 2},            // 28: ratio 0.64
        {"likes short emails" + QString(18, 'x'), 1},   // 36: ratio exactly 0.5
        {"likes short emails" + QString(22, 'x'), 1},   // 40: ratio 0.45
        {"LIKES SHORT EMAILS", 2},                      // equal, ignoring case
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.existing.toStdString());
        const QList<SelfNote> after = SelfNotesUpdater::applyConfidenceGate(
            {note("n", SelfNoteBucket::voiceNotes, c.existing)}, kNow, {{SelfNoteBucket::voiceNotes, {{proposal, {}}}}});
        EXPECT_EQ(after.first().observationCount, c.count);
        // A match keeps the stored wording: the proposal's text is dropped and only the count goes
        // up.
        EXPECT_EQ(after.first().text, c.existing);
        // A count of 2 means the proposal was absorbed, leaving one note. Otherwise it stands
        // beside the old one as a second.
        EXPECT_EQ(after.size(), c.count == 2 ? 1 : 2);
    }
}

// A lesson is dropped once its age reaches the limit exactly, and one second less keeps it. A
// count of 5 does not save the stale one, whereas a pin does. Notes in voiceNotes stay even after
// three years.
TEST(SelfNotesMerge, AgeOutDropsOnlyStaleUnpinnedLessons) {
    const qint64 limit = SelfNotesUpdater::kLessonAgeOutSeconds;
    const QList<SelfNote> notes{
        note("stale", SelfNoteBucket::recentLessons, "a", 5, false, kNow.addSecs(-limit)),
        note("fresh", SelfNoteBucket::recentLessons, "b", 1, false, kNow.addSecs(-limit + 1)),
        note("pinned", SelfNoteBucket::recentLessons, "c", 1, true, kNow.addYears(-3)),
        note("voice", SelfNoteBucket::voiceNotes, "d", 1, false, kNow.addYears(-3)),
    };
    QStringList ids;
    for (const auto &n : SelfNotesUpdater::ageOut(notes, kNow)) ids << n.id;
    EXPECT_EQ(ids, QStringList({"fresh", "pinned", "voice"}));
}

TEST(SelfNotesParse, FencedReplyEqualsBareObjectAndProseYieldsNothing) {
    const QString bare = R"({"voice_notes":["  Be brief  ",""],"learned_preferences":[{"text":"Metric","reinforces_id":"p1"},)"
                         R"({"text":"x","reinforces_id":""},{"text":null},7],"recent_lessons":"none","role_drift":[]})";
    // Texts are trimmed and empty ones dropped, an empty reinforces_id counts as none, and the
    // null text and the bare 7 are skipped. "recent_lessons" is not a list, so its bucket is
    // missing from the result, while the empty "role_drift" list keeps its bucket with no
    // proposals.
    const auto parsed = SelfNotesUpdater::parseProposals(bare);
    ASSERT_TRUE(parsed);
    const Proposals expected{{SelfNoteBucket::voiceNotes, {{"Be brief", {}}}},
                             {SelfNoteBucket::learnedPreferences, {{"Metric", QString("p1")}, {"x", {}}}},
                             {SelfNoteBucket::roleDrift, {}}};
    EXPECT_EQ(*parsed, expected);
    // Models often wrap JSON in a code fence, so a fenced reply must give the same proposals as
    // the bare object.
    EXPECT_EQ(SelfNotesUpdater::parseProposals("```json\n" + bare + "\n```"), parsed);
    EXPECT_FALSE(SelfNotesUpdater::parseProposals("I think the agent should be brief."));
    // Valid JSON is not enough: the top level has to be an object.
    EXPECT_FALSE(SelfNotesUpdater::parseProposals("[1,2]"));
    // A text that is neither text nor absent spoils the whole reply.
    EXPECT_FALSE(SelfNotesUpdater::parseProposals(R"({"voice_notes":[{"text":5}]})"));
    // Four empty lists are a proper answer with nothing to propose, which callers can tell apart
    // from a reply that could not be parsed.
    EXPECT_TRUE(SelfNotesUpdater::parseProposals(
        R"({"voice_notes":[],"learned_preferences":[],"recent_lessons":[],"role_drift":[]})"));
}

TEST(SelfNotesTranscript, KeepsTheLastEightyAndCutsLongMessages) {
    QList<Message> messages{msg(MessageRole::agent, "typing", MessageType::text, true),
                            msg(MessageRole::agent, "event", MessageType::systemEvent),
                            msg(MessageRole::agent, "tool", MessageType::toolCall),
                            msg(MessageRole::system, "sys")};
    // The four messages above are filtered out before anything is counted. That leaves 85, of
    // which the last 80 are kept, so the first line reports 5 omitted and the transcript starts
    // with message 5, an odd number and therefore the agent's.
    for (int i = 0; i < 85; ++i) messages.append(msg(i % 2 ? MessageRole::agent : MessageRole::user, QString::number(i)));
    const QStringList lines = SelfNotesUpdater::renderTranscript(messages).split('\n');
    EXPECT_EQ(lines.first(), "(...5 earlier messages omitted...)");
    EXPECT_EQ(lines[1], "agent: 5");
    EXPECT_EQ(lines[80], "user: 84");
    EXPECT_EQ(lines.size(), 82);  // the last line ends with "\n"

    // 600 characters is the longest content kept whole. One more is cut to 600 and marked with an
    // ellipsis, so a shortened message can be recognised.
    EXPECT_EQ(SelfNotesUpdater::renderTranscript({msg(MessageRole::user, QString(601, 'a'))}),
              "user: " + QString(600, 'a') + "…\n");
    EXPECT_EQ(SelfNotesUpdater::renderTranscript({msg(MessageRole::user, QString(600, 'a'))}),
              "user: " + QString(600, 'a') + "\n");
    EXPECT_EQ(SelfNotesUpdater::renderTranscript({}), "(empty)");
}

// --- runs against a scripted model ---

class SelfNotesUpdaterRun : public ::testing::Test {
protected:
    ScriptedLlmServer llm{"ANTHROPIC_BASE_URL"};
    // Declared before the updater, which reads this same clock: members are built in order, and
    // moving it here moves the updater's throttle window.
    ManualClock clock{kNow};
    SelfNotesUpdater updater{std::make_shared<ClaudeLlmService>("k"), clock};
    QList<Message> chat{msg(MessageRole::user, "Just the numbers please"), msg(MessageRole::agent, "42")};
};

TEST_F(SelfNotesUpdaterRun, ThrottledAt299SecondsAndRunsAt300) {
    AgentSelfMemory m{"a1", {note("v1", SelfNoteBucket::voiceNotes, "Be brief", 2)}, kNow};
    // The reply is queued before the throttled attempt. That attempt must not use it up, and the
    // later run must find it.
    llm.server.enqueue(ScriptedResponse::json(200, anthropicText(R"({"voice_notes":[{"text":"Brevity","reinforces_id":"v1"}]})")));
    LogCapture logs;
    clock.advance(std::chrono::seconds(299));
    // Throttling shows as no result at all, so there is nothing to apply and the last run time
    // stays where it was. Otherwise each attempt would push the window further ahead.
    EXPECT_EQ(await(updater.proposeUpdates(m, chat)), std::nullopt);
    EXPECT_TRUE(logs.contains(
        "[INFO] [SelfNotesUpdater] self-notes updater throttled for a1 (299s since last run, window 300s)."))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(llm.server.requests().isEmpty());

    clock.advance(std::chrono::seconds(1));
    const auto out = await(updater.proposeUpdates(m, chat));
    ASSERT_TRUE(out);
    // The result is a change to be applied to a record and not a finished record. Here it is
    // applied to the same one that was sent.
    const AgentSelfMemory after = out->applyTo(m);
    EXPECT_EQ(after.lastUpdaterRun, clock.now());
    ASSERT_EQ(after.notes.size(), 1);
    EXPECT_EQ(after.notes.first().observationCount, 3);  // now committed
    ASSERT_EQ(llm.server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(llm.server.requests().first().body).object();
    EXPECT_EQ(textOf(body["system"]), SelfNotesUpdater::systemPrompt());
    const QString user = textOf(body["messages"].toArray().first().toObject()["content"]);
    // Existing notes are listed with their ids, which is how the model can name one in
    // reinforces_id. Buckets without notes get no heading.
    EXPECT_TRUE(user.startsWith("Existing self-notes:\n## voice_notes\n- (id: v1) Be brief\n\n\nConversation transcript:\n"
                                "user: Just the numbers please\nagent: 42\n\n\nPropose self-note updates for the agent."))
        << user.toStdString();
}

TEST_F(SelfNotesUpdaterRun, NoMessagesNoCallProseOnlyStampsTheTime) {
    AgentSelfMemory m{"a1", {}, {}};
    // An empty conversation ends the run before the model is asked. The result is empty, so no
    // time is stamped either.
    EXPECT_EQ(await(updater.proposeUpdates(m, {})), std::nullopt);
    EXPECT_TRUE(llm.server.requests().isEmpty());

    const QString prose = "Sure! Here are my thoughts: " + QString(250, 'z');
    llm.server.enqueue(ScriptedResponse::json(200, anthropicText(prose)));
    LogCapture logs;
    const auto out = await(updater.proposeUpdates(m, chat));
    // An unreadable reply still gives a result, one that adds no notes but records the time. The
    // throttle then applies as it does after a useful answer.
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->applyTo(m).notes.isEmpty());
    EXPECT_EQ(out->applyTo(m).lastUpdaterRun, kNow);
    EXPECT_TRUE(logs.contains("[WARN] [SelfNotesUpdater] could not parse self-notes proposals (a reply of " +
                              QString::number(prose.size()) + " characters)"));
    EXPECT_FALSE(logs.containsPart("Sure!"));  // the reply itself is never logged

    // A failed call also stamps the time, so the next try waits its window.
    llm.server.enqueue(ScriptedResponse::json(503, "{}"));
    // The clock has not moved, but m was never updated and still has no last run time, so this
    // call is not throttled.
    const auto failed = await(updater.proposeUpdates(m, chat));
    ASSERT_TRUE(failed);
    // Only the time moves on, on the record as it is when the answer comes.
    const AgentSelfMemory changedMeanwhile{"a1", {note("u1", SelfNoteBucket::voiceNotes, "Added meanwhile")}, {}};
    // The outcome is applied to a different record from the one sent. Its note u1 survives,
    // because a failed call changes nothing but the time.
    EXPECT_EQ(failed->applyTo(changedMeanwhile), changedMeanwhile.copyWith(std::nullopt, kNow));
    EXPECT_TRUE(logs.containsPart("[WARN] [SelfNotesUpdater] LLM proposal call failed: "));
}

// --- the stores ---

TEST_F(SelfNotesStoreTest, LocalStoreReplacesInPlaceAndSurvivesRestart) {
    // No one signs in here, so the saves stay on the device and the test covers the local store
    // alone.
    Session s(backend());
    auto &repo = s.repo();
    EXPECT_EQ(await(repo.getMemory("a")), std::nullopt);
    await(repo.saveMemory({"a", {note("1", SelfNoteBucket::voiceNotes, "x")}, {}}));
    await(repo.saveMemory({"b", {}, kNow}));
    await(repo.saveMemory({"a", {}, {}}));  // nobody signed in: local only
    QStringList order;
    for (const auto &m : await(repo.getAllMemories())) order << m.agentId;
    // The second save for "a" replaced its record where it stood, so "a" still comes before "b".
    EXPECT_EQ(order, QStringList({"a", "b"}));
    EXPECT_TRUE(s.stored().startsWith(R"([{"agentId":"a","notes":[]},{"agentId":"b","notes":[],"lastUpdaterRun":)"));
    // Listing (as the session's push does) leaves the store whole: a later
    // save keeps every other agent's record.
    EXPECT_EQ(await(repo.getAllMemories()).size(), 2);
    await(repo.saveMemory({"c", {}, {}}));
    EXPECT_EQ(await(repo.getAllMemories()).size(), 3);
    EXPECT_TRUE(await(repo.getMemory("b")));

    // What the next start reads, a malformed record skipped.
    await(s.state.preferences().setString(MockAgentSelfMemoryRepository::kStorageKey,
                                          s.stored().replace(R"("agentId":"a")", R"("agentId":5)")));
    // Drops the repository built so far. The next read creates a new one that loads the altered
    // preferences, as a restart would.
    s.state.container.invalidate(agentSelfMemoryRepositoryProvider);
    QStringList reloaded;
    for (const auto &m : await(s.repo().getAllMemories())) reloaded << m.agentId;
    // The record whose agentId is the number 5 fails to decode and is skipped, without taking the
    // other two with it.
    EXPECT_EQ(reloaded, QStringList({"b", "c"}));
}

TEST_F(SelfNotesStoreTest, SavesMirrorAndHydrateLetsTheCloudWinPerAgent) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.repo().saveMemory({"a1", {note("n1", SelfNoteBucket::roleDrift, "Does invoices")}, {}}));
    // The save returns before its cloud write has landed, so the row has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return s.cloudRows().contains("a1"); }));
    EXPECT_EQ(s.cloudRows()["a1"]["notes"].toArray().first().toObject()["text"].toString(), "Does invoices");

    await(s.repo().deleteMemory("a1"));
    ASSERT_TRUE(spinUntil([&] { return s.cloudRows().isEmpty(); }));

    // Cloud: a1 (also local) and a2 (new); local: a1 and a3 (local only).
    await(s.repo().saveMemory({"a3", {}, {}}));
    ASSERT_TRUE(spinUntil([&] { return s.cloudRows().contains("a3"); }));
    // Writing through sync() reaches the table and leaves the local store alone, which is how the
    // two sides are made to differ.
    ASSERT_TRUE(await(s.sync().upsert({"a1", {note("c", SelfNoteBucket::voiceNotes, "cloud")}, {}})));
    ASSERT_TRUE(await(s.sync().upsert({"a2", {}, kNow})));
    // Takes away the row that the mirrored save made, so that a3 exists on the device only.
    await(s.client.remove("agent_self_notes", {{"user_id", s.userId()}, {"agent_id", "a3"}}));
    // Rows that do not decode: a text payload (silently) and a note without text.
    await(s.client.upsert("agent_self_notes",
                          QJsonArray{QJsonObject{{"user_id", s.userId()}, {"agent_id", "t"}, {"payload", "text"}},
                                     QJsonObject{{"user_id", s.userId()},
                                                 {"agent_id", "bad"},
                                                 {"payload", QJsonObject{{"agentId", "bad"},
                                                                         {"notes", QJsonArray{QJsonObject{{"id", "x"}}}}}}}},
                          {"user_id", "agent_id"}));
    // Saves beneath the mirror, so nothing is uploaded and the cloud keeps its own version of a1.
    await(s.mirror().local().saveMemory({"a1", {note("l", SelfNoteBucket::voiceNotes, "local")}, {}}));
    LogCapture logs;
    await(s.mirror().hydrateFromCloud());
    // a2 is the new one and a1 the overridden one. a3 has no row and is neither counted nor
    // removed.
    EXPECT_TRUE(logs.contains("[INFO] [SelfMemSync] hydrated self-memories: +1 new, 1 overridden."))
        << logs.lines().join('\n').toStdString();
    // Two rows are unusable but just one line is logged: the note without text counts as
    // malformed, while a payload that is mere text is passed over silently.
    EXPECT_EQ(logs.lines().filter("skipped malformed self-memory row: ").size(), 1);
    EXPECT_EQ(await(s.repo().getMemory("a1"))->notes.first().text, "cloud");
    EXPECT_TRUE(await(s.repo().getMemory("a3")));
    EXPECT_EQ(await(s.repo().getMemory("a2"))->lastUpdaterRun, kNow);

    logs.clear();
    await(s.mirror().pushAllLocal());
    // The device now holds a1, a2 and a3, and a push sends each of them, including a2, which came
    // from the cloud.
    EXPECT_TRUE(logs.contains("[INFO] [SelfMemSync] initial push: 3 succeeded, 0 failed."));
}

// The updater's save after a reply and the user's "Reset" a moment later are
// two requests: the delete must not land first, or the notes come back with
// the next hydrate.
TEST_F(SelfNotesStoreTest, AResetRightAfterASaveLeavesNoCloudRow) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // Several rounds give the writes more chances to overtake each other. a2 is saved in between
    // and never deleted, so an emptied table cannot pass for a correct one.
    for (int round = 0; round < 6; ++round) {
        await(s.repo().saveMemory({"a1", {note("n", SelfNoteBucket::roleDrift, "Does invoices")}, {}}));
        await(s.repo().saveMemory({"a2", {}, {}}));
        await(s.repo().deleteMemory("a1"));
    }
    // The saves and deletes above do not wait for the cloud, so the table is final only when the
    // pending count is zero.
    ASSERT_TRUE(spinUntil([&] { return s.mirror().pendingCloudWrites() == 0; }));
    EXPECT_EQ(s.cloudRows().keys(), QStringList{"a2"});
    await(s.mirror().hydrateFromCloud());
    EXPECT_FALSE(await(s.repo().getMemory("a1")));
}

// A reset made while the backend cannot be reached stays a reset: the merge
// does not bring the notes back, and the next push deletes the row.
TEST_F(SelfNotesStoreTest, AResetThatDidNotReachTheCloudIsNotMergedBackAndIsSentAgain) {
    // All the session's traffic goes through the relay, including the reads in cloudRows. The
    // connection therefore has to be up again before the table can be inspected.
    CuttableRelay relay(QUrl(backend().url()));
    Session s(relay.url().toString(), backend().anonKey());
    LogCapture quiet;
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    await(s.repo().saveMemory({"a1", {note("n", SelfNoteBucket::roleDrift, "Does invoices")}, {}}));
    ASSERT_TRUE(spinUntil([&] { return s.cloudRows().keys() == QStringList{"a1"}; }));

    relay.setDown(true);
    await(s.repo().deleteMemory("a1"));
    // The count also falls to zero when a write fails, so this waits for the attempt to end and
    // not for it to succeed.
    ASSERT_TRUE(spinUntil([&] { return s.mirror().pendingCloudWrites() == 0; }));
    relay.setDown(false);
    ASSERT_EQ(s.cloudRows().keys(), QStringList{"a1"});  // the delete did not land

    await(s.mirror().hydrateFromCloud());
    EXPECT_FALSE(await(s.repo().getMemory("a1")));
    // The push also carries out the outstanding delete, although the local store no longer holds a
    // record for a1.
    await(s.mirror().pushAllLocal());
    EXPECT_TRUE(s.cloudRows().isEmpty());
    // Merging once more, now that the row is gone, shows that the reset also holds after the
    // delete has been sent.
    await(s.mirror().hydrateFromCloud());
    EXPECT_FALSE(await(s.repo().getMemory("a1")));
}

TEST_F(SelfNotesStoreTest, FailedUploadIsLoggedAndTheLocalSaveStands) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // A signed-in session whose uploads the table refuses.
    struct RefusingSync : AgentSelfMemoryCloudSync {
        using AgentSelfMemoryCloudSync::AgentSelfMemoryCloudSync;
        // Reports failure without sending anything, so the warning can be tested with no broken
        // connection.
        QCoro::Task<bool> upsert(AgentSelfMemory) override { co_return false; }
    };
    // Kept by the test as well as by the repository, so that the local record can be checked
    // directly afterwards.
    auto local = std::make_shared<MockAgentSelfMemoryRepository>(s.state.store());
    CloudSyncingAgentSelfMemoryRepository repo(
        local, std::make_shared<RefusingSync>(s.state.container.hold(supabaseAuthProvider)), nullptr);
    LogCapture logs;
    await(repo.saveMemory({"a9", {}, {}}));
    // The upload runs on after saveMemory has returned, so its warning may come later and has to
    // be waited for.
    EXPECT_TRUE(spinUntil([&] {
        return logs.contains("[WARN] [SelfMemSync] cloud upsert deferred for a9 — will retry on next mutation.");
    }));
    EXPECT_TRUE(await(local->getMemory("a9")));
}

// --- the screen's notifier ---

TEST_F(SelfNotesStoreTest, NotifierAddsPinnedCommittedNotesAndResetRemovesTheRecord) {
    Session s(backend());
    Container &c = s.state.container;
    // The entry as a screen holds it: dropped after every change, read afresh.
    auto entry = [&] {
        // Takes a fresh handle each time and waits until the record has loaded, because value() is
        // dereferenced directly below.
        auto n = c.hold(agentSelfMemoryProvider, QString("a1"));
        EXPECT_TRUE(spinUntil([&] { return !n->state().isLoading(); }));
        return n;
    };
    // The outer pointer says that loading is done, the inner optional that there is no record. An
    // agent without notes is thus not the same as one still loading.
    EXPECT_EQ(*entry()->state().value(), std::nullopt);

    await(entry()->addUserNote(SelfNoteBucket::recentLessons, "  Ask before deleting  "));
    const AgentSelfMemory m = **entry()->state().value();
    ASSERT_EQ(m.notes.size(), 1);
    EXPECT_EQ(m.notes.first().text, "Ask before deleting");
    EXPECT_EQ(m.notes.first().bucket, SelfNoteBucket::recentLessons);
    EXPECT_TRUE(m.notes.first().pinned);
    // A user's own note starts at 3, the same count at which the updater's notes are committed, so
    // it need not be observed again.
    EXPECT_EQ(m.notes.first().observationCount, 3);
    // Adding a note by hand does not count as an updater run and so does not hold back the next
    // one.
    EXPECT_EQ(m.lastUpdaterRun, std::nullopt);

    const QString id = m.notes.first().id;
    await(entry()->togglePin(id));
    await(entry()->editNote(id, " Ask first "));
    // An unknown id is ignored: the record read next still has the single note with its own text.
    await(entry()->editNote("unknown", "x"));
    auto stored = await(s.repo().getMemory("a1"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->notes.first().pinned);
    EXPECT_EQ(stored->notes.first().text, "Ask first");
    // Neither unpinning nor editing resets the count, so the note stays committed without its pin.
    EXPECT_EQ(stored->notes.first().observationCount, 3);

    await(entry()->removeNote(id));
    stored = await(s.repo().getMemory("a1"));
    ASSERT_TRUE(stored);  // the last note gone: the record stays, empty
    EXPECT_TRUE(stored->notes.isEmpty());

    // Unlike removing the last note, a reset deletes the record itself, and the repository then
    // has nothing for this agent.
    await(entry()->resetAll());
    EXPECT_EQ(await(s.repo().getMemory("a1")), std::nullopt);
    EXPECT_EQ(*entry()->state().value(), std::nullopt);
}

TEST_F(SelfNotesStoreTest, AnOpenNotesEntryFollowsTheCloudHydrateAndTheUpdatersWrites) {
    Session s(backend());
    ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
    // Held as an open screen holds it, and not read again.
    auto shown = s.state.container.hold(agentSelfMemoryProvider, QString("a1"));
    ASSERT_TRUE(spinUntil([&] { return !shown->state().isLoading(); }));
    ASSERT_EQ(*shown->state().value(), std::nullopt);
    // Gives an empty text while loading, without a record and for an empty record, so it can be
    // polled at any moment.
    const auto text = [&]() -> QString {
        const auto *value = shown->state().value();
        return value && *value && !(*value)->notes.isEmpty() ? (*value)->notes.first().text : QString();
    };

    // Another device's notes arrive with the session's hydrate.
    ASSERT_TRUE(await(s.sync().upsert({"a1", {note("c", SelfNoteBucket::voiceNotes, "from the cloud")}, {}})));
    // The row was written straight to the table, so this merge is what brings it into the local
    // store and from there to the held entry.
    await(s.mirror().hydrateFromCloud());
    EXPECT_TRUE(spinUntil([&] { return text() == "from the cloud"; })) << text().toStdString();

    // A write for another agent leaves this one alone; one for this agent shows.
    await(s.repo().saveMemory({"a2", {note("x", SelfNoteBucket::voiceNotes, "other agent")}, {}}));
    // a2 was saved just before this, yet the entry has to end up showing a1's text.
    await(s.repo().saveMemory({"a1", {note("u", SelfNoteBucket::recentLessons, "after a reply")}, {}}));
    EXPECT_TRUE(spinUntil([&] { return text() == "after a reply"; })) << text().toStdString();
    await(s.repo().deleteMemory("a1"));
    EXPECT_TRUE(spinUntil([&] { return *shown->state().value() == std::nullopt; }));

    // The mirror's writes go on without being awaited: let them reach the
    // table before the session ends.
    ASSERT_TRUE(spinUntil([&] { return s.mirror().pendingCloudWrites() == 0; }));
    // a1 was saved and then deleted, so a2 alone remains, provided the writes arrived in the order
    // they were made.
    EXPECT_EQ(s.cloudRows().keys(), QStringList{"a2"});
}

// The model answers a while after the reply; whatever the user did to the
// notes meanwhile stands, and the answer is merged into that.
TEST_F(SelfNotesStoreTest, TheUpdatersAnswerKeepsWhatTheUserChangedMeanwhile) {
    const struct {
        const char *name;
        // Runs while the model's answer is held back, after the request has gone out with the old
        // notes.
        std::function<void(AgentSelfMemoryNotifier &)> meanwhile;
        int status;
        QStringList ids;  // the stored notes after the answer; empty: no record
    } cases[] = {
        {"a note removed and another unpinned", [](AgentSelfMemoryNotifier &n) {
             await(n.removeNote("n1"));
             await(n.togglePin("n2"));
         }, 200, {"n2", "new"}},
        {"the same with the model call failing", [](AgentSelfMemoryNotifier &n) {
             await(n.removeNote("n1"));
             await(n.togglePin("n2"));
         }, 503, {"n2"}},
        {"all reset", [](AgentSelfMemoryNotifier &n) { await(n.resetAll()); }, 200, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLlmServer llm{"ANTHROPIC_BASE_URL"};
        ManualClock clock{kNow};
        Session s(backend());
        // Overridden before the hooks first read the updater, so that the run uses the scripted
        // model and the fixed clock.
        s.state.container.overrideWith(selfNotesUpdaterProvider, [&](Ref &) {
            return std::make_unique<SelfNotesUpdater>(std::make_shared<ClaudeLlmService>("k"), clock);
        });
        ASSERT_NO_FATAL_FAILURE(signUpAndIn(s.auth(), uniqueEmail()));
        // n1 will be removed and n2 unpinned during the wait. No last run time is set, so the
        // updater is not throttled.
        await(s.repo().saveMemory({"a1",
                                   {note("n1", SelfNoteBucket::voiceNotes, "Wrong note"),
                                    note("n2", SelfNoteBucket::learnedPreferences, "Prefers tables", 3, true)},
                                   {}}));
        ScriptedResponse answer = ScriptedResponse::json(
            c.status, anthropicText(R"({"voice_notes":[{"text":"Wrong note","reinforces_id":"n1"}],)"
                                    R"("learned_preferences":[{"text":"Tables","reinforces_id":"n2"}],)"
                                    R"("role_drift":["Writes the invoices too"]})"));
        // The server takes the request but keeps the answer until releaseHeld, which opens the gap
        // in which the user acts.
        answer.held = true;
        llm.server.enqueue(answer);

        TurnHooks hooks;
        addMemoryTurnHooks(hooks);
        FinishedTurn turn;
        turn.agent.id = "a1";
        turn.conversation = {msg(MessageRole::user, "Put it in a table"), msg(MessageRole::agent, "Done")};
        LogCapture logs;
        hooks.runAfterTurn(s.state.container, turn);
        // Without this wait the user's change could come before the request, and the updater would
        // simply start from the changed notes.
        ASSERT_TRUE(llm.server.waitForRequests(1));
        c.meanwhile(*s.state.container.hold(agentSelfMemoryProvider, QString("a1")));
        llm.server.releaseHeld();
        // The run ends in one of two visible ways: the stored record gets its run time, also after
        // a failed call, or the log says the answer was dropped because of a reset.
        const auto answered = [&] {
            const auto m = await(s.repo().getMemory("a1"));
            return (m && m->lastUpdaterRun) || logs.containsPart("dropped: the notes were reset meanwhile.");
        };
        ASSERT_TRUE(spinUntil(answered)) << logs.lines().join('\n').toStdString();
        ASSERT_TRUE(spinUntil([&] { return s.mirror().pendingCloudWrites() == 0; }));

        const auto stored = await(s.repo().getMemory("a1"));
        const QMap<QString, QJsonObject> rows = s.cloudRows();
        // After a reset the answer must not create a new record, neither on the device nor in the
        // cloud. The checks below need a record, so this case ends here.
        if (c.ids.isEmpty()) {
            EXPECT_EQ(stored, std::nullopt);
            EXPECT_FALSE(rows.contains("a1"));
            continue;
        }
        ASSERT_TRUE(stored);
        QStringList ids;
        // Notes made by the updater have random UUIDs, which cannot start with "n", so they are
        // compared under the name "new".
        for (const auto &n : stored->notes) ids << (n.id.startsWith('n') ? n.id : QStringLiteral("new"));
        EXPECT_EQ(ids, c.ids);
        EXPECT_FALSE(stored->notes[0].pinned);  // the unpin stands
        for (const auto &n : stored->notes) EXPECT_NE(n.text, "Wrong note");  // a removed note's repeat is dropped
        // n2 had a count of 3. The answer reinforces it to 4, and the failed call leaves it at 3.
        EXPECT_EQ(stored->notes[0].observationCount, c.status == 200 ? 4 : 3);
        QStringList cloudIds;
        for (const auto &n : rows["a1"]["notes"].toArray()) cloudIds << n.toObject()["id"].toString();
        // The cloud row has to match the merged record. An upload of the notes as they were at
        // request time would bring n1 back.
        EXPECT_FALSE(cloudIds.contains("n1"));
        EXPECT_EQ(cloudIds.size(), ids.size());
    }
}

// The screen's sections stay; a note added, edited, unpinned or removed
// signals its own row of its own section, though every change reads the
// agent's record afresh.
TEST_F(SelfNotesStoreTest, TheScreensNoteChangesSignalOnlyTheirRow) {
    Session s(backend());
    AgentSelfNotesModel model(s.state.container);
    model.setAgentId("a1");
    // The lists are filled once loading is done, and signals from that first fill must not be
    // counted in the steps.
    ASSERT_TRUE(spinUntil([&] { return !model.loading(); }));
    MapListModel *voice = model.notesIn(int(SelfNoteBucket::voiceNotes));
    MapListModel *lessons = model.notesIn(int(SelfNoteBucket::recentLessons));
    // Returns an empty text for a row that is not there, so a condition can be polled before the
    // change has arrived.
    auto text = [](MapListModel *notes, int row) {
        return row < notes->size() ? notes->at(row).value("text").toString() : QString();
    };

    // Each list named signals just that; every other list stays silent.
    const RowSignalStep steps[] = {
        {"a lesson added", [&] { model.addNote(int(SelfNoteBucket::recentLessons), "Ask before deleting"); },
         [&] { return lessons->size() == 1; }, {{lessons, {"insert 0-0"}}}},
        {"a voice note added", [&] { model.addNote(int(SelfNoteBucket::voiceNotes), "Keep it short"); },
         [&] { return voice->size() == 1; }, {{voice, {"insert 0-0"}}}},
        {"the lesson edited",
         [&] { model.editNote(lessons->at(0).value("id").toString(), "Ask first"); },
         [&] { return text(lessons, 0) == "Ask first"; }, {{lessons, {"change 0 text"}}}},
        {"the lesson unpinned", [&] { model.togglePin(lessons->at(0).value("id").toString()); },
         [&] { return !lessons->at(0).value("pinned").toBool(); },
         {{lessons, {"change 0 pinned,status,tooltip"}}}},
        {"the voice note removed", [&] { model.removeNote(voice->at(0).value("id").toString()); },
         [&] { return voice->isEmpty(); }, {{voice, {"remove 0-0"}}}},
    };
    // Watches the section list together with the lists of all four buckets, including the two that
    // no step touches, so a stray signal anywhere fails the test.
    QList<const QAbstractItemModel *> lists = {model.sections()};
    for (int bucket = 0; bucket < 4; ++bucket) lists.append(model.notesIn(bucket));
    expectRowSignals(lists, steps, [&](const RowSignalStep &step) {
        // Each change rereads the record, but the model must not go back to loading, which could
        // make the screen flicker.
        EXPECT_FALSE(model.loading()) << step.what;
    });
    // There is a section for each bucket, including those without notes.
    EXPECT_EQ(model.sections()->size(), 4);
}

} // namespace self_notes_test
