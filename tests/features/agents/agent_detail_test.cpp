/*
 * Checks the rules behind an agent's detail page at three levels: turning a picked photo into a
 * 128-pixel base64 PNG, the agent_detail functions for names, roles, caps, tools and budgets, and
 * the view models that save edits. The view model tests work on a real AppState in a temporary
 * home. They create an agent, call the view model and wait until the agent list holds the saved
 * value. Saves finish later than the call, so results and audit entries are read only after that
 * wait.
 */
#include "app/agent_detail_view_model.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agent_personas/viewmodels/persona_builder_view_model.h"
#include "features/agent_personas/viewmodels/persona_picker_view_model.h"
#include "features/agents/services/avatar_picker_service.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/workspace/services/audit_log_service.h"

#include "app_state.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace agent_detail_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The format has to be named because a buffer has no file suffix from which Qt could choose an
// encoder.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The result's text is the base64 photo only when the kind is ok; on an error it is the message,
// so callers check the kind first.
QImage decodedResult(const AvatarPickResult &result) {
    return QImage::fromData(QByteArray::fromBase64(result.text.toLatin1()), "PNG");
}

// 400 x 300: a red band 50 pixels wide on each side, green between.
QImage bandedPicture() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::green);
    // Columns 0 to 49 and 350 to 399 turn red. The 300 green columns between them match the
    // height, so a centred square holds no red at all.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (x < 50 || x >= 350) image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: the register starts as all ones and is
// inverted at the end.
quint32 crc32(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
        // disturb the upper 24 bits.
        crc ^= quint8(byte);
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header declares a picture of width x height.
QByteArray pngDeclaring(quint32 width, quint32 height) {
    // Starting from a real 1 x 1 PNG keeps everything but the declared size well formed; the pixel
    // data still covers just one pixel.
    QByteArray png = encoded(QImage(1, 1, QImage::Format_RGB32), "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over type + data.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // This must follow both size writes, as they are part of the sum. It covers 17 bytes from
    // offset 12, the 4 of the type and 13 of header data, and is stored right behind them at 12 +
    // 17 = 29. With a stale sum a decoder could reject the header before looking at the size.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

QString writeFile(const TempHome &home, const QString &name, const QByteArray &bytes, qint64 padTo = 0) {
    const QString path = home.path() + "/" + name;
    // The file is closed when it goes out of scope, which writes out what is buffered, so the
    // caller can read the path at once.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Sets the exact length whatever size the image encoded to, which lets a test hit a limit to
    // the byte.
    if (padTo > 0) file.resize(padTo);  // trailing zeros after the image's end
    return path;
}

class AvatarPickerTest : public TempHomeTest {};

} // namespace

TEST(AvatarCrop, TheCentredSquareByIntegerHalves) {
    struct Case {
        QSize size;
        QRect square;
    };
    // The side is the shorter edge and the offset is half the excess, rounded down: 303 x 300
    // leaves 3 over and starts at 1, 301 x 300 starts at 0, and 1 x 5000 leaves 4999 and starts at
    // 2499.
    const Case cases[] = {
        {{400, 300}, {50, 0, 300, 300}},
        {{300, 400}, {0, 50, 300, 300}},
        {{301, 300}, {0, 0, 300, 300}},
        {{303, 300}, {1, 0, 300, 300}},
        {{128, 128}, {0, 0, 128, 128}},
        {{1, 5000}, {0, 2499, 1, 1}},
    };
    for (const auto &c : cases) EXPECT_EQ(avatarCropRect(c.size), c.square) << c.size.width() << "x" << c.size.height();
}

TEST(AvatarCrop, ThePhotoIsTheCentredSquareAt128Pixels) {
    const AvatarPickResult result = resizeAndEncode(encoded(bandedPicture(), "PNG"));
    ASSERT_EQ(result.kind, AvatarPickResult::Kind::ok) << result.text.toStdString();
    const QImage photo = decodedResult(result);
    ASSERT_EQ(photo.size(), QSize(128, 128));
    // The red bands were outside the square starting at x = 50.
    for (const QPoint p : {QPoint(0, 64), QPoint(127, 64), QPoint(64, 0), QPoint(64, 127)}) {
        const QColor c = photo.pixelColor(p);
        // The bounds leave room for blending during scaling. A crop starting at x = 0, or a
        // picture squeezed without cropping, would put red at the left edge and fail here.
        EXPECT_LT(c.red(), 40) << p.x() << "," << p.y();
        EXPECT_GT(c.green(), 200) << p.x() << "," << p.y();
    }
}

TEST(AvatarCrop, AJpegFromACameraIsDecodedReduced) {
    // Twelve million pixels, far below the 64 million that the next test shows to be allowed.
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    const AvatarPickResult result = resizeAndEncode(encoded(big, "JPEG"));
    ASSERT_EQ(result.kind, AvatarPickResult::Kind::ok) << result.text.toStdString();
    EXPECT_EQ(decodedResult(result).size(), QSize(128, 128));
}

TEST(AvatarCrop, APictureDeclaringTooManyPixelsIsRefusedBeforeDecoding) {
    struct Case {
        quint32 width, height;
        bool refused;
    };
    // The limit is on the product and is inclusive: 8000 x 8000 is 64,000,000 and passes, 8001 x
    // 8000 is 64,008,000 and does not. The first case declares ten billion pixels, a product that
    // does not fit in 32 bits.
    const Case cases[] = {{100000, 100000, true}, {8001, 8000, true}, {8000, 8000, false}};
    for (const auto &c : cases) {
        const AvatarPickResult result = resizeAndEncode(pngDeclaring(c.width, c.height));
        // All three cases end in an error, so only the message tells whether the size check or the
        // decoder stopped the picture.
        ASSERT_EQ(result.kind, AvatarPickResult::Kind::error) << c.width;
        if (c.refused)
            EXPECT_EQ(result.text, QString("That photo has too many pixels (%1 × %2). Please pick a smaller one.")
                                       .arg(c.width)
                                       .arg(c.height));
        else  // allowed through the size check; the truncated body then fails to decode
            EXPECT_TRUE(result.text.startsWith("Could not decode the picked photo: ")) << result.text.toStdString();
    }
}

TEST_F(AvatarPickerTest, FilesAreCheckedForSizeAndContent) {
    const QByteArray png = encoded(bandedPicture(), "PNG");
    struct Case {
        const char *name;
        QByteArray bytes;
        qint64 padTo;
        AvatarPickResult::Kind kind;
        QString message;
    };
    // The limit is 12 x 1024 x 1024 = 12,582,912 bytes, inclusive. One byte more is refused
    // although its size still reads as 12.0 MB. The oversized files hold a valid PNG, so size
    // alone refuses them, while the last two are small and fail on their content, whatever their
    // suffix says.
    const Case cases[] = {
        {"exactly-12-mib.png", png, 12'582'912, AvatarPickResult::Kind::ok, ""},
        {"one-byte-over.jpg", png, 12'582'913, AvatarPickResult::Kind::error,
         "That photo is too large (12.0 MB). Please pick one under 12 MB."},
        {"twenty-mib.jpg", png, 20 * 1024 * 1024, AvatarPickResult::Kind::error,
         "That photo is too large (20.0 MB). Please pick one under 12 MB."},
        {"notes.jpg", "Shopping list: eggs, milk, bread.\n", 0, AvatarPickResult::Kind::error,
         "That doesn't look like an image we can read. Try a JPEG or PNG."},
        {"empty.png", "", 0, AvatarPickResult::Kind::error,
         "That doesn't look like an image we can read. Try a JPEG or PNG."},
    };
    for (const auto &c : cases) {
        const QString path = writeFile(home, c.name, c.bytes, c.padTo);
        const AvatarPickResult result = AvatarPickerService::processFile(path);
        EXPECT_EQ(result.kind, c.kind) << c.name << ": " << result.text.toStdString();
        if (c.kind == AvatarPickResult::Kind::error) EXPECT_EQ(result.text, c.message) << c.name;
        else EXPECT_EQ(decodedResult(result).size(), QSize(128, 128)) << c.name;
    }
    const AvatarPickResult missing = AvatarPickerService::processFile(home.path() + "/gone.png");
    EXPECT_EQ(missing.kind, AvatarPickResult::Kind::error);
    // Only the start of the message is compared, so the reason that follows may vary.
    EXPECT_TRUE(missing.text.startsWith("Could not read the picked file: ")) << missing.text.toStdString();
}

TEST_F(AvatarPickerTest, PickingDecodesOffTheCallersThreadAndAClosedDialogIsNothing) {
    AvatarPickerService service;
    const QString path = writeFile(home, "photo.png", encoded(bandedPicture(), "PNG"));
    const AvatarPickResult ok = await(service.pickFromFile(QUrl::fromLocalFile(path)));
    EXPECT_EQ(ok.kind, AvatarPickResult::Kind::ok);
    // An empty URL stands for a dialog closed without a choice. It ends as cancelled, not as an
    // error with a message.
    EXPECT_EQ(await(service.pickFromFile(QUrl())).kind, AvatarPickResult::Kind::cancelled);
}

TEST(AgentDetailRules, Rename) {
    struct Case {
        QString current, answer;
        std::optional<QString> saved;
    };
    // No value means there is nothing to save. The answer is trimmed before it is compared, so "
    // Ada " counts as unchanged, but case matters: "ada" is a new name.
    const Case cases[] = {
        {"Ada", "", std::nullopt},      {"Ada", "   ", std::nullopt}, {"Ada", "Ada", std::nullopt},
        {"Ada", " Ada ", std::nullopt}, {"Ada", " Bea ", "Bea"},      {"Ada", "ada", "ada"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(agent_detail::renamed(c.current, c.answer), c.saved) << c.answer.toStdString();

    // The role accepts a blank answer, which clears it.
    EXPECT_EQ(agent_detail::reroled("Researcher", "  "), QString(""));
    // No value and an empty string differ here: a blank answer clears "Researcher", but on a role
    // that is already empty there is no change to save.
    EXPECT_EQ(agent_detail::reroled("Researcher", " Researcher "), std::nullopt);
    EXPECT_EQ(agent_detail::reroled("", ""), std::nullopt);
    EXPECT_EQ(agent_detail::reroled("", " Chief of Staff"), QString("Chief of Staff"));
}

TEST(AgentDetailRules, DelegationTaskTypes) {
    struct Case {
        QString text;
        QStringList types;
    };
    // The text is split at commas, each part is trimmed and blank parts are dropped. Order,
    // duplicates and spaces inside a part stay as typed.
    const Case cases[] = {
        {" research, , scheduling ,", {"research", "scheduling"}},
        {"", {}},
        {" , ,", {}},
        {"a,a, b", {"a", "a", "b"}},
        {"deep research", {"deep research"}},
    };
    for (const auto &c : cases) EXPECT_EQ(agent_detail::parseTaskTypes(c.text), c.types) << c.text.toStdString();

    // An empty list of types means that the rule covers every task, so it is spelled out as "Any
    // task" and not left blank.
    EXPECT_EQ(agent_detail::ruleSubtitle({"b", {}, false}), "Any task");
    EXPECT_EQ(agent_detail::ruleSubtitle({"b", {"research", "scheduling"}, true}), "research, scheduling · needs approval");
    EXPECT_EQ(agent_detail::ruleSubtitle({"b", {}, true}), "Any task · needs approval");
}

TEST(AgentDetailRules, CapSliderStops) {
    struct Case {
        double dragged, monthly, daily;
    };
    // Monthly stops lie 9.98 apart, counted from 1 and ending at 500, which makes 50 steps.
    // Dragging to 21.5 gives 20.5 / 9.98, about 2.05, so step 2: 1 + 2 x 9.98 = 20.96. At 15.9 the
    // result is just under 1.5 steps and falls back to 10.98. Daily stops are whole dollars held
    // between 1 and 50, so 21.5 becomes 22 and 500 becomes 50.
    const Case cases[] = {
        {1, 1, 1},         {10.98, 10.98, 11}, {20.96, 20.96, 21}, {21.5, 20.96, 22},
        {15.9, 10.98, 16}, {500, 500, 50},     {0, 1, 1},          {499.9, 500, 50},
    };
    for (const auto &c : cases) {
        // Sums of 9.98 are not exact in binary, so the stops are compared with the small tolerance
        // that EXPECT_DOUBLE_EQ allows.
        EXPECT_DOUBLE_EQ(agent_detail::monthlyCapStop(c.dragged), c.monthly) << c.dragged;
        EXPECT_DOUBLE_EQ(agent_detail::dailyCapStop(c.dragged), c.daily) << c.dragged;
    }
    // Amounts are rounded to whole dollars for display only; the stop itself remains 20.96.
    EXPECT_EQ(agent_detail::dollars(20.96), "$21");
    EXPECT_EQ(agent_detail::dollars(10.49), "$10");
}

TEST(AgentDetailRules, TheRoleBannerShowsAbove20ToolsWithoutARole) {
    auto agentWith = [](int tools, bool role) {
        Agent a("a", "Ada", QDateTime::currentDateTime());
        // Whatever tools and role a new Agent starts with are replaced, so that the arguments
        // alone decide the outcome.
        a.enabledTools.clear();
        for (int i = 0; i < tools; ++i) a.enabledTools.append(QString("tool_%1").arg(i));
        if (role) a.roleTemplateId = QString("researcher");
        else a.roleTemplateId.reset();
        return a;
    };
    // Twenty tools is still within the limit and 21 is the first count above it; having a role
    // hides the banner even then.
    EXPECT_FALSE(agent_detail::showsRoleBanner(agentWith(20, false)));
    EXPECT_TRUE(agent_detail::showsRoleBanner(agentWith(21, false)));
    EXPECT_FALSE(agent_detail::showsRoleBanner(agentWith(21, true)));
    EXPECT_EQ(agent_detail::roleBannerText(21), "This agent has 21 tools enabled. Pick a role to focus its capabilities.");
}

TEST(AgentDetailRules, BudgetTexts) {
    AgentBudgetState s;
    s.status = BudgetStatus::warning;
    s.ratio = 0.8;
    EXPECT_EQ(agent_detail::budgetStatusText(s), "80% of cap");
    EXPECT_EQ(agent_detail::budgetColor(s), QColor::fromRgba(0xFFFDCB6E));
    s.status = BudgetStatus::exceeded;
    // Once the cap is reached the text no longer shows the ratio: 1.3 does not read as 130% but
    // gives the fixed sentence.
    s.ratio = 1.3;
    EXPECT_EQ(agent_detail::budgetStatusText(s), "Cap reached — agent is blocked from new replies.");
    EXPECT_EQ(agent_detail::budgetColor(s), QColor::fromRgba(0xFFE17055));
    s.status = BudgetStatus::ok;
    s.ratio = 0;
    EXPECT_EQ(agent_detail::budgetStatusText(s), "0% of cap");
    EXPECT_EQ(agent_detail::budgetColor(s), QColor::fromRgba(0xFF00B894));
}

namespace {

class AgentDetailTest : public TempHomeTest {
protected:
    // Looked up on each call, so it follows a replaced state. Do not keep the reference across a
    // state.reset().
    AgentListNotifier &list() { return state->read(agentListProvider); }
    // The list must have loaded, since its value is dereferenced unchecked; settled tests for that
    // first. An unknown id gives a default Agent.
    Agent stored(const QString &id) {
        for (const Agent &a : *list().state().value())
            if (a.id == id) return a;
        return {};
    }
    // The audit entries written since `mark`, oldest first, as "action target".
    QStringList auditSince(qsizetype mark) {
        QStringList out;
        const auto entries = state->read(auditLogServiceProvider).entries();
        // Entries come newest first, so those added since the mark sit at the front and are walked
        // backwards. With a mark of 3 and 5 entries now, i runs from 1 to 0. With nothing new it
        // starts at -1 and the loop is skipped.
        for (qsizetype i = entries.size() - mark - 1; i >= 0; --i) out << entries[i].action + " " + entries[i].target;
        return out;
    }
    qsizetype auditCount() { return state->read(auditLogServiceProvider).entries().size(); }
    bool settled(const std::function<bool(const Agent &)> &check, const QString &id) {
        // The order matters: the value is tested for null before stored dereferences it, and a
        // list still loading does not count as settled.
        return spinUntil([&] { return list().state().value() && !list().state().isLoading() && check(stored(id)); });
    }

    // Held by pointer so that a test can destroy it and build another over the same home, as a
    // restart would. As a member of the derived class it is also destroyed before the base
    // fixture's members.
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
};

} // namespace

TEST_F(AgentDetailTest, RenameAndRoleAreStoredAndSurviveARestart) {
    const Agent ada = await(list().createAgent("Ada", "Researcher"));
    {
        // The view model works on the state's container, so the braces end its life before
        // state.reset() below takes that container away.
        AgentDetailViewModel vm(state->container);
        vm.setAgentId(ada.id);
        ASSERT_TRUE(vm.found());
        vm.rename("   ");
        vm.rename("Ada");
        // The blank and the unchanged name before this are no changes under the rename rule, so
        // the wait below is for this one. The spaces around it are trimmed before it is stored.
        vm.rename("  Beatrice  ");
        ASSERT_TRUE(settled([](const Agent &a) { return a.name == "Beatrice"; }, ada.id));
        // Renaming also derives the colour seed anew, from the trimmed name.
        EXPECT_EQ(stored(ada.id).colorSeed, colorSeedFromName("Beatrice"));
        EXPECT_EQ(vm.name(), "Beatrice");
        vm.editRole("  ");
        ASSERT_TRUE(settled([](const Agent &a) { return a.role.isEmpty(); }, ada.id));
        EXPECT_EQ(vm.role(), "");
    }
    // The old state must be gone before the new one opens the same home. A plain assignment would
    // build the second while the first was still alive.
    state.reset();
    state = std::make_unique<AppState>();
    // The new state loads its agents in the background, and stored needs a loaded list.
    ASSERT_TRUE(spinUntil([&] { return list().state().value() != nullptr; }));
    EXPECT_EQ(stored(ada.id).name, "Beatrice");
    EXPECT_EQ(stored(ada.id).role, "");
}

TEST_F(AgentDetailTest, CapsSwitchAndSliderSaveWithTheirAuditTexts) {
    const Agent ada = await(list().createAgent("Ada"));
    AgentDetailViewModel vm(state->container);
    vm.setAgentId(ada.id);
    EXPECT_FALSE(vm.capped());
    EXPECT_FALSE(vm.dailyCapped());
    // With no cap set, the sliders still show starting amounts of 25 and 5; these are what gets
    // saved when the switches are turned on.
    EXPECT_DOUBLE_EQ(vm.capValue(), 25);
    EXPECT_DOUBLE_EQ(vm.dailyValue(), 5);
    EXPECT_FALSE(vm.budgetShown());
    // Taken after the agent is created, so that only the entries of the cap changes are compared
    // at the end.
    const qsizetype mark = auditCount();

    vm.setCapped(true);
    ASSERT_TRUE(settled([](const Agent &a) { return a.costLimitUsd == 25.0; }, ada.id));
    EXPECT_TRUE(vm.budgetShown());
    EXPECT_EQ(vm.budgetSpent(), "$0.00 spent");
    EXPECT_EQ(vm.budgetStatus(), "0% of cap");

    // Dragging saves nothing; the release on the third stop saves 20.96.
    vm.dragCap(22);
    EXPECT_DOUBLE_EQ(vm.capValue(), 20.96);
    EXPECT_EQ(stored(ada.id).costLimitUsd, 25.0);
    // Release snaps the same way as dragging: 21 / 9.98 is about 2.1, so step 2, and 1 + 19.96 =
    // 20.96.
    vm.releaseCap(22);
    ASSERT_TRUE(settled([](const Agent &a) { return a.costLimitUsd == 20.96; }, ada.id));

    vm.setDailyCapped(true);
    ASSERT_TRUE(settled([](const Agent &a) { return a.dailyCostLimitUsd == 5.0; }, ada.id));
    vm.releaseDailyCap(7.4);
    ASSERT_TRUE(settled([](const Agent &a) { return a.dailyCostLimitUsd == 7.0; }, ada.id));
    vm.setDailyCapped(false);
    // Switching off removes the stored limit altogether and does not set it to zero.
    ASSERT_TRUE(settled([](const Agent &a) { return !a.dailyCostLimitUsd; }, ada.id));
    // Switched on again, it saves the amount shown before.
    vm.setDailyCapped(true);
    ASSERT_TRUE(settled([](const Agent &a) { return a.dailyCostLimitUsd == 7.0; }, ada.id));

    // Six saves give six entries, and the drag adds none. The texts show rounded dollars, so the
    // saved 20.96 is logged as $21.
    EXPECT_EQ(auditSince(mark), (QStringList{"agent.cost_limit Ada → $25/mo", "agent.cost_limit Ada → $21/mo",
                                             "agent.daily_cost_limit Ada → $5/day", "agent.daily_cost_limit Ada → $7/day",
                                             "agent.daily_cost_limit Ada → no daily cap",
                                             "agent.daily_cost_limit Ada → $7/day"}));
}

TEST_F(AgentDetailTest, DelegationRulesListTargetsAndReplaceByTarget) {
    const Agent ada = await(list().createAgent("Ada"));
    AgentDetailViewModel vm(state->container);
    vm.setAgentId(ada.id);
    EXPECT_EQ(vm.targets()->rowCount(), 0);  // the only agent: nobody to hand work to

    const Agent bea = await(list().createAgent("Bea"));
    const Agent cy = await(list().createAgent("Cy"));
    // Three agents now exist but only two are targets, as an agent is not offered to itself.
    ASSERT_TRUE(spinUntil([&] { return vm.targets()->rowCount() == 2; }));
    EXPECT_EQ(vm.targets()->get(0).value("name"), "Bea");

    // Each change is settled before the next call, so the sizes below count one change at a time.
    vm.addRule(bea.id, " research, , scheduling ,", true);
    ASSERT_TRUE(settled([](const Agent &a) { return a.delegationRules.size() == 1; }, ada.id));
    vm.addRule(cy.id, "", false);
    ASSERT_TRUE(settled([](const Agent &a) { return a.delegationRules.size() == 2; }, ada.id));
    EXPECT_EQ(vm.rules()->get(0).value("subtitle"), "research, scheduling · needs approval");
    EXPECT_EQ(vm.rules()->get(1).value("subtitle"), "Any task");

    // A second rule for Bea replaces the first and moves to the end.
    vm.addRule(bea.id, "email", false);
    // The size was already 2 before this save, so size alone would end the wait too early. Until
    // the rule is replaced the last target is Cy, which makes the second condition the one that
    // waits.
    ASSERT_TRUE(settled([&](const Agent &a) {
        return a.delegationRules.size() == 2 && a.delegationRules.last().targetAgentId == bea.id;
    }, ada.id));
    EXPECT_EQ(stored(ada.id).delegationRules.last().forTaskTypes, QStringList{"email"});

    // A rule whose target no agent has reads "Unknown agent" until removed.
    vm.addRule("gone", "", false);
    ASSERT_TRUE(settled([](const Agent &a) { return a.delegationRules.size() == 3; }, ada.id));
    // New rules go to the end, so this one is at index 2.
    EXPECT_EQ(vm.rules()->get(2).value("name"), "Unknown agent");
    vm.removeRule("gone");
    ASSERT_TRUE(settled([](const Agent &a) { return a.delegationRules.size() == 2; }, ada.id));
}

TEST_F(AgentDetailTest, ToolsPermissionsAndTheBanner) {
    Agent ada = await(list().createAgent("Ada"));
    AgentDetailViewModel vm(state->container);
    vm.setAgentId(ada.id);
    // An agent created without naming a role still starts with a tool role, so the banner begins
    // hidden.
    EXPECT_TRUE(vm.hasRole());
    EXPECT_TRUE(vm.roleLine().startsWith("Role: "));
    EXPECT_FALSE(vm.showsRoleBanner());

    // Twenty-one hand-picked tools and no role: the banner.
    ada = stored(ada.id);
    // The copy was just read back from the list, so the update below changes the role and tools
    // and carries the other fields over as stored.
    ada.roleTemplateId.reset();
    ada.enabledTools.clear();
    // The ids come from the view model's own rows, so they are tools it knows; it must list at
    // least 21.
    for (int i = 0; i < 21; ++i) ada.enabledTools.append(vm.tools()->get(i).value("toolId").toString());
    await(list().updateAgent(ada));
    ASSERT_TRUE(spinUntil([&] { return vm.showsRoleBanner(); }));
    EXPECT_EQ(vm.roleBannerText(), "This agent has 21 tools enabled. Pick a role to focus its capabilities.");
    EXPECT_EQ(vm.roleLine(), "Custom tool selection");
    EXPECT_EQ(vm.roleDetail(), "21 tools hand-picked. Assign a role to narrow the list.");

    const QString first = vm.tools()->get(0).value("toolId").toString();
    vm.toggleTool(first);
    // Switching a tool off records it in disabledTools. That leaves 20 in use, which is within the
    // limit, so the banner goes. The tool keeps its row at index 0 with "on" false.
    ASSERT_TRUE(settled([&](const Agent &a) { return a.disabledTools.contains(first); }, ada.id));
    EXPECT_FALSE(vm.showsRoleBanner());
    EXPECT_FALSE(vm.tools()->get(0).value("on").toBool());

    // A fresh mark keeps entries written by the earlier edits out of the comparison.
    const qsizetype mark = auditCount();
    vm.setPermission("canSpendMoney", true);
    ASSERT_TRUE(settled([](const Agent &a) { return a.permissions.canSpendMoney; }, ada.id));
    EXPECT_TRUE(vm.permissions().value("canSpendMoney").toBool());
    EXPECT_EQ(auditSince(mark), QStringList{"agent.permissions Ada"});
}

TEST_F(AgentDetailTest, PersonaBuilderSaveRulesAndPickerCards) {
    PersonaBuilderViewModel builder(state->container);
    builder.openNew();
    EXPECT_FALSE(builder.canSave());
    EXPECT_EQ(builder.examples().size(), 4);

    struct Step {
        const char *what;
        std::function<void()> apply;
        bool canSave;
    };
    // The rows run in order on one builder, so each expected value depends on the rows before it.
    // Saving needs a title, guidance and at least one example that is not blank, in whichever
    // slot; clearing one of them blocks it again, while a description is optional.
    const Step steps[] = {
        {"title", [&] { builder.setName("The Surf Coach"); }, false},
        {"guidance", [&] { builder.setVoiceGuidance("You speak slowly."); }, false},
        {"a blank example", [&] { builder.setExample(0, "   "); }, false},
        {"the third example", [&] { builder.setExample(2, "Paddle out first."); }, true},
        {"guidance cleared", [&] { builder.setVoiceGuidance("  "); }, false},
        {"guidance again", [&] { builder.setVoiceGuidance("You speak slowly."); }, true},
        {"title blank", [&] { builder.setName(" "); }, false},
        {"title again, no description", [&] { builder.setName("The Surf Coach"); }, true},
    };
    for (const auto &step : steps) {
        step.apply();
        EXPECT_EQ(builder.canSave(), step.canSave) << step.what;
    }

    // Tags are split at commas, trimmed and put in lower case, and the blank one in the middle is
    // dropped.
    builder.setTags(" Warm, ,Surf Culture ");
    builder.setGender("female");
    QString savedId;
    // Connected before save is called, so the signal cannot be missed. It also brings the id,
    // which is not known beforehand.
    QObject::connect(&builder, &PersonaBuilderViewModel::saved, [&](const QString &id) { savedId = id; });
    builder.save();
    ASSERT_TRUE(spinUntil([&] { return !savedId.isEmpty(); }));
    EXPECT_TRUE(savedId.startsWith("custom."));
    const auto *custom = state->read(customPersonaListProvider).state().value();
    // The pointer is tested before the size, and the assertion ends the test before the lines
    // below could use a missing list.
    ASSERT_TRUE(custom && custom->size() == 1);
    EXPECT_EQ(custom->first().tags, (QStringList{"warm", "surf culture"}));
    // The blank text in slot 0 is not stored, so the example from slot 2 becomes the first, and
    // the card below shows it.
    EXPECT_EQ(custom->first().exampleMessages, QStringList{"Paddle out first."});
    EXPECT_EQ(custom->first().shortDescription, "");

    // The picker's card: the gender chip first, then the tags.
    PersonaPickerViewModel picker(state->container);
    // Built on the same container after the save, the picker finds the new persona without a
    // further wait.
    ASSERT_EQ(picker.customPersonas().size(), 1);
    const QVariantMap card = picker.customPersonas().first().toMap();
    EXPECT_EQ(card.value("genderChip"), "Female voice");
    EXPECT_EQ(card.value("tags").toStringList(), (QStringList{"warm", "surf culture"}));
    EXPECT_EQ(card.value("example"), "Paddle out first.");
}

} // namespace agent_detail_test
