/*
 * Checks onboarding from the text rules up to the stored agent. The service takes a state and an
 * answer and returns the next state, so its tests chain results without a store. The notifier
 * tests hold the same conversation inside a container, where the closing answer also updates the
 * agent in the repository; they need local storage initialised first, which the fixture does. The
 * rest covers the roster's labels and colours and repeated reads of three stores.
 */
#include "core/storage/json_store.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/repositories/cloud_syncing_custom_agent_role_repository.h"
#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "features/agents/services/agent_onboarding_service.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/agent_onboarding_notifier.h"
#include "features/agents/viewmodels/agent_roster_model.h"

#include "support/async.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace agent_onboarding_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

TEST(OnboardingNames, SanitiserTable) {
    struct Case {
        const char *answer;
        std::optional<QString> name;
    };
    // Lead-ins such as "you are" or "call you" are cut, the text ends at punctuation, at most two
    // words stay, and each gets a capital first letter: "call you atlas, please" becomes "atlas"
    // and then "Atlas". Later letters keep their case, so "MJ" stays "MJ". The result is cut to 24
    // characters, which also loses the second word of the last row. If nothing is left, there is
    // no name.
    const Case cases[] = {
        {"call you atlas, please", QStringLiteral("Atlas")},
        {"You are Atlas.", QStringLiteral("Atlas")},
        {"north star guide", QStringLiteral("North Star")},
        {"AI", QStringLiteral("AI")},
        {"x", QStringLiteral("X")},
        {"mj the great", QStringLiteral("Mj The")},
        {"MJ; whatever", QStringLiteral("MJ")},
        {"...", std::nullopt},
        {"you are", std::nullopt},
        {"Name:", std::nullopt},
        {"   ", std::nullopt},
        {"Bartholomewtheextraordinary Longname", QStringLiteral("Bartholomewtheextraordin")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentOnboardingService::sanitiseAgentName(QString::fromUtf8(c.answer)), c.name) << c.answer;
}

// Every answer of a whole conversation, the texts it leads to, and what the
// agent record receives at the end.
TEST(OnboardingConversation, AnswersMoveThePhasesAndTheRecapCompletesOnAnyReply) {
    AgentOnboardingService service;
    // The conversation lives in this value, not in the service. Each returned state has to be
    // assigned back, or the next answer would meet the same question again.
    AgentOnboardingState s;
    EXPECT_TRUE(service.getAgentMessage(s).id.startsWith(QStringLiteral("onboard_identity_")));
    // Nothing remains of "you are" once the lead-in is cut, so no name is set and the first
    // question is asked again.
    s = service.processResponse(s, QStringLiteral("you are"));
    EXPECT_FALSE(s.userName);
    EXPECT_TRUE(AgentOnboardingService::messageForPhase(s).endsWith(QStringLiteral("What's your first name?")));
    s = service.processResponse(s, QStringLiteral("sam"));
    EXPECT_EQ(s.userName, QStringLiteral("Sam"));
    // A refused agent name raises a flag that changes the opening of the next text; the next
    // usable name clears it.
    s = service.processResponse(s, QStringLiteral("..."));
    EXPECT_TRUE(s.agentNameRejected);
    EXPECT_TRUE(AgentOnboardingService::messageForPhase(s).startsWith(QStringLiteral("I didn't catch a name there.")));
    s = service.processResponse(s, QStringLiteral("call you atlas, please"));
    EXPECT_EQ(s.agentName, QStringLiteral("Atlas"));
    EXPECT_FALSE(s.agentNameRejected);
    // Declining counts as an answer. The flag is needed because agentTitle is empty both before
    // the question and after a refusal. The capitals show that case is ignored.
    s = service.processResponse(s, QStringLiteral("No Thanks"));
    EXPECT_TRUE(s.agentTitleAnswered);
    EXPECT_FALSE(s.agentTitle);
    EXPECT_TRUE(AgentOnboardingService::messageForPhase(s).startsWith(QStringLiteral("Atlas — nice.")));
    // 250 characters go in and 200 are kept; the overlong answer is shortened, not refused.
    s = service.processResponse(s, QString(250, u'r'));
    EXPECT_EQ(s.agentRole->size(), 200);
    EXPECT_EQ(s.phase, OnboardingPhase::personality);
    s = service.processResponse(s, QStringLiteral("Warm & Friendly"));
    // Splitting at the commas gives four pieces, two of them blank. The blanks are dropped and the
    // others trimmed, which leaves two channels.
    s = service.processResponse(s, QStringLiteral(" ,Email, ,Slack "));
    EXPECT_EQ(s.channels, (QStringList{QStringLiteral("Email"), QStringLiteral("Slack")}));
    // Unlike a declined title, "none" is kept here as literal text and later reaches the agent.
    s = service.processResponse(s, QStringLiteral("none"));
    EXPECT_EQ(s.boundaries, QStringList{QStringLiteral("none")});
    s = service.processResponse(s, QStringLiteral("Gmail, Notion"));
    EXPECT_EQ(s.phase, OnboardingPhase::confirmation);
    const QString recap = AgentOnboardingService::messageForPhase(s);
    EXPECT_TRUE(recap.contains(QStringLiteral("**Title:** (none)\n")));
    EXPECT_TRUE(recap.contains(QStringLiteral("**Channels:** Email, Slack\n")));
    // A reply that asks for a change completes the conversation too and alters no answer: the
    // agent below is still called Atlas.
    s = service.processResponse(s, QStringLiteral("no, change the name"));
    EXPECT_EQ(s.phase, OnboardingPhase::complete);
    EXPECT_EQ(AgentOnboardingService::messageForPhase(s),
              QStringLiteral("Done — I'm ready when you are, Sam. Tap **Start Chatting** below to give me your first task."));

    // The name and boundaries set here are to be replaced by the answers, while the role template
    // and tools must come through untouched.
    Agent stored(QStringLiteral("a1"), QStringLiteral("New Agent"), QDateTime::currentDateTime());
    stored.roleTemplateId = QStringLiteral("researcher");
    stored.enabledTools = {QStringLiteral("calculator")};
    stored.boundaries = {QStringLiteral("template boundary")};
    const Agent done = AgentOnboardingService::finalisedAgent(stored, s);
    EXPECT_EQ(done.name, QStringLiteral("Atlas"));
    EXPECT_FALSE(done.title);
    EXPECT_EQ(done.personality.tone, AgentTone::warm);
    // The tone matched a preset, so no free text is stored beside it.
    EXPECT_FALSE(done.personality.customToneDescription);
    EXPECT_EQ(done.status, AgentStatus::active);
    EXPECT_TRUE(done.onboardingComplete);
    EXPECT_EQ(done.boundaries, QStringList{QStringLiteral("none")});
    EXPECT_EQ(done.connectedIntegrations, (QStringList{QStringLiteral("Gmail"), QStringLiteral("Notion")}));
    EXPECT_EQ(done.roleTemplateId, QStringLiteral("researcher"));
    EXPECT_EQ(done.enabledTools, QStringList{QStringLiteral("calculator")});
}

TEST(OnboardingConversation, TitlesAndTones) {
    AgentOnboardingService service;
    AgentOnboardingState s;
    s.userName = QStringLiteral("Sam");
    s.agentName = QStringLiteral("Atlas");
    // The returned states are only inspected, never assigned to `s`, so both calls answer the same
    // title question.
    EXPECT_FALSE(service.processResponse(s, QStringLiteral("-")).agentTitle);
    EXPECT_EQ(service.processResponse(s, QString(50, u't')).agentTitle->size(), 40);
    EXPECT_EQ(AgentOnboardingService::personalityFor(QStringLiteral("warm")).tone, AgentTone::warm);
    // The short form "warm" matches the preset, but a leading dash breaks the match, and the whole
    // text is then kept as a custom tone.
    const auto custom = AgentOnboardingService::personalityFor(QStringLiteral("- Warm & friendly"));
    EXPECT_EQ(custom.tone, AgentTone::custom);
    EXPECT_EQ(custom.customToneDescription, QStringLiteral("- Warm & friendly"));
}

// Works on a bare Container instead of a whole AppState. Each test gets its own, so nothing held
// in memory carries over.
class AgentOnboardingNotifierTest : public TempHomeTest {
protected:
    void SetUp() override { await(container.read(localStorageProvider).initialize()); }
    Container container;
};

TEST_F(AgentOnboardingNotifierTest, EachAnswerAddsTwoMessagesAndCompletionUpdatesTheAgentOnce) {
    const Agent created = await(container.read(agentListProvider).createAgent(
        QStringLiteral("New Agent"), QString(), QStringLiteral("researcher")));
    auto &conversation = container.read(agentOnboardingProvider, created.id);
    // The first question is already there when the conversation is first read.
    ASSERT_EQ(conversation.state().messages.size(), 1);
    // One answer per step, in the order asked: user name, agent name, title, role, tone, channels,
    // boundaries, integrations, and the reply to the recap.
    const QStringList answers = {QStringLiteral("Sam"),     QStringLiteral("x"),    QStringLiteral("skip"),
                                 QStringLiteral("triage"),  QStringLiteral("bold"), QStringLiteral("Email"),
                                 QStringLiteral("none"),    QStringLiteral("none"), QStringLiteral("yes")};
    int expected = 1;
    for (const QString &a : answers) {
        conversation.handleUserMessage(a);
        // One message is the user's answer and one the agent's reply, so the count runs from 1
        // through 3 and 5 to 19 after nine answers.
        expected += 2;
        EXPECT_EQ(conversation.state().messages.size(), expected);
    }
    EXPECT_TRUE(conversation.state().isComplete);
    // Once complete, further input adds no messages.
    conversation.handleUserMessage(QStringLiteral("more"));
    EXPECT_EQ(conversation.state().messages.size(), expected);
    // The closing answer is not awaited, so the stored agent may lag behind isComplete. Polling
    // waits for the update to show.
    ASSERT_TRUE(spinUntil([&] {
        const auto a = await(container.read(agentRepositoryProvider).getAgent(created.id));
        return a && a->onboardingComplete;
    }));
    const auto stored = await(container.read(agentRepositoryProvider).getAgent(created.id));
    EXPECT_EQ(stored->name, QStringLiteral("X"));
    EXPECT_EQ(stored->status, AgentStatus::active);
    EXPECT_EQ(stored->roleTemplateId, QStringLiteral("researcher"));
    // The conversation lives on in memory for the same id.
    EXPECT_EQ(&container.read(agentOnboardingProvider, created.id), &conversation);
}

TEST_F(AgentOnboardingNotifierTest, CompletingForAnUnknownAgentWritesNothing) {
    // The conversation needs only an id to start and run; the missing agent matters first at the
    // closing update.
    auto &conversation = container.read(agentOnboardingProvider, QStringLiteral("missing"));
    for (const char *a : {"Sam", "Atlas", "skip", "r", "bold", "Email", "none", "none", "yes"})
        conversation.handleUserMessage(QString::fromUtf8(a));
    EXPECT_TRUE(conversation.state().isComplete);
    // Lets work queued by the last answer run, so the empty list below is not just the result of
    // reading too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(await(container.read(agentRepositoryProvider).getAgents()).isEmpty());
}

TEST(RosterRules, StatusLabelsColoursAndCount) {
    EXPECT_EQ(agentStatusLook(AgentStatus::active).label, QStringLiteral("Active"));
    EXPECT_EQ(agentStatusLook(AgentStatus::idle).label, QStringLiteral("Resting"));
    EXPECT_EQ(agentStatusLook(AgentStatus::error).label, QStringLiteral("Needs attention"));
    EXPECT_EQ(agentStatusLook(AgentStatus::paused).presence, QStringLiteral("offline"));
    // An error shares its colour with the idle state and is told apart by its label.
    EXPECT_EQ(statusColorFor(AgentStatus::error, false), statusColorFor(AgentStatus::idle, false));
    // The top byte is alpha: 0x99 is 153, and 153 / 255 = 0.6, over a mid grey. With the flag set,
    // the next line expects white at 0.4 instead.
    EXPECT_EQ(statusColorFor(AgentStatus::paused, false).rgba(), 0x99808080u);
    EXPECT_EQ(statusColorFor(AgentStatus::paused, true), QColor::fromRgbF(1, 1, 1, 0.4));
    EXPECT_EQ(rosterEyebrow(1), QStringLiteral("ROSTER · 1 AGENT"));
    EXPECT_EQ(rosterEyebrow(2), QStringLiteral("ROSTER · 2 AGENTS"));
    // Only a count of exactly 1 takes the singular, so zero reads as a plural.
    EXPECT_EQ(rosterEyebrow(0), QStringLiteral("ROSTER · 0 AGENTS"));
}

} // namespace

namespace {
// Reading a store twice gives the same records: a read hands out a copy and
// never empties the list the store keeps.
TEST_F(AgentOnboardingNotifierTest, RepeatedReadsOfEveryStoreKeepTheirRecords) {
    auto &agents = container.read(agentRepositoryProvider);
    await(container.read(agentListProvider).createAgent(QStringLiteral("Kept")));
    EXPECT_EQ(await(agents.getAgents()).size(), 1);
    // The second read is the real check: had the first moved the list out of the store, this would
    // give 0.
    EXPECT_EQ(await(agents.getAgents()).size(), 1);
    auto &roles = container.read(customAgentRoleRepositoryProvider);
    // A role with all its fields at their defaults will do, since only the number of records
    // matters.
    await(roles.create(AgentRoleTemplate{}));
    EXPECT_EQ(await(roles.getAll()).size(), 1);
    EXPECT_EQ(await(roles.getAll()).size(), 1);
    auto &personas = container.read(customPersonaRepositoryProvider);
    await(personas.create(AgentPersona{}));
    EXPECT_EQ(await(personas.getAll()).size(), 1);
    EXPECT_EQ(await(personas.getAll()).size(), 1);
}
} // namespace

} // namespace agent_onboarding_test
