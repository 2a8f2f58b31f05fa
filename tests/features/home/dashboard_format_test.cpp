#include "features/home/models/dashboard_format.h"

#include <gtest/gtest.h>

namespace dashboard_format_test {

using namespace corvanell;

TEST(HomeGreeting, HourBoundaries) {
    const std::pair<QTime, const char *> cases[] = {
        {QTime(0, 0), "Still up"},          {QTime(3, 0), "Still up"},
        {QTime(4, 59, 59), "Still up"},     {QTime(5, 0), "Good morning"},
        {QTime(11, 59), "Good morning"},    {QTime(12, 0), "Good afternoon"},
        {QTime(16, 59), "Good afternoon"},  {QTime(17, 0), "Good evening"},
        {QTime(21, 59), "Good evening"},    {QTime(22, 0), "Late night"},
        {QTime(23, 59, 59), "Late night"},
    };
    for (const auto &[time, greeting] : cases)
        EXPECT_EQ(greetingFor(time), QString::fromUtf8(greeting)) << time.toString().toStdString();
}

TEST(HomeGreeting, FirstName) {
    EXPECT_EQ(firstNameFrom(QString("  Ada Lovelace ")), "Ada");
    EXPECT_EQ(firstNameFrom(QString("Grace")), "Grace");
    EXPECT_EQ(firstNameFrom(QString("   ")), "there");
    EXPECT_EQ(firstNameFrom(QString()), "there");
    EXPECT_EQ(firstNameFrom(std::nullopt), "there");
}

TEST(HomeGreeting, PendingTextsForZeroToTwelve) {
    const QString quiet = "Your team is on it. Check in below to see what they're working on while you take a breath.";
    const QString one = "One quick decision waiting. Two minutes if you take the easy path.";
    const QString few = "A handful of decisions waiting. A few minutes if you take the easy path on each.";
    const QString many = "Plenty waiting in your queue. Pick the easy ones first to clear the deck quickly.";
    const QStringList accents = {"a quiet morning.", "one thing needs you.", "two things need you.",
                                 "three things need you."};
    for (int n = 0; n <= 12; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(pendingAccentText(n), n < 4 ? accents[n] : QString::number(n) + " things need you.");
        EXPECT_EQ(pendingCheckInText(n), n == 0 ? quiet : n == 1 ? one : n <= 3 ? few : many);
    }
    EXPECT_EQ(pendingAccentText(12), "12 things need you.");
}

TEST(HomeRows, HalfWidgetsPairFromTheLeftOnWideWindowsOnly) {
    using W = DashboardWidgetWidth;
    const QList<W> widths = {W::full, W::half, W::half, W::half, W::full};
    EXPECT_EQ(layoutRows(widths, true), (QList<DashboardRow>{{0, -1}, {1, 2}, {3, -1}, {4, -1}}));
    EXPECT_EQ(layoutRows(widths, false), (QList<DashboardRow>{{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}}));
    EXPECT_EQ(layoutRows({W::half, W::half, W::half, W::half}, true), (QList<DashboardRow>{{0, 1}, {2, 3}}));
    EXPECT_EQ(layoutRows({W::half}, true), (QList<DashboardRow>{{0, -1}}));
    EXPECT_EQ(layoutRows({}, true), QList<DashboardRow>());
    EXPECT_EQ(homeWidthClass(599), 0);
    EXPECT_EQ(homeWidthClass(600), 1);
    EXPECT_EQ(homeWidthClass(1099), 1);
    EXPECT_EQ(homeWidthClass(1100), 2);
}

TEST(DashboardWidgetText, Formatting) {
    EXPECT_EQ(humanTool("gmail_send_draft"), "Send draft via Gmail");
    EXPECT_EQ(humanTool("outlook_move_to_folder"), "Move to folder via Outlook");
    EXPECT_EQ(humanTool("calculator"), "Calculator");
    EXPECT_EQ(humanTool("web_"), "Web");  // an empty action
    EXPECT_EQ(humanTool(""), "");

    EXPECT_EQ(spendAlertText(4.996, 5, 0.9992), "$5.00 of $5 (100%)");
    EXPECT_EQ(spendAlertText(4.1, 5, 0.82), "$4.10 of $5 (82%)");
    EXPECT_EQ(spendAlertText(12.5, 10, 1.25), "$12.50 of $10 (125%)");

    using C = TriageCategory;
    auto mail = [](C c, bool dismissed = false) { return TriagedEmail{{}, {}, c, dismissed}; };
    EXPECT_EQ(inboxSummary({mail(C::urgent), mail(C::urgent, true), mail(C::fyi), mail(C::fyi), mail(C::fyi),
                            mail(C::fyi), mail(C::fyi), mail(C::urgent)}),
              "2 urgent · 5 FYI");
    EXPECT_EQ(inboxSummary({mail(C::urgent), mail(C::needsReply), mail(C::fyi)}), "1 urgent · 1 need replies · 1 FYI");
    EXPECT_EQ(inboxSummary({mail(C::newsletter), mail(C::spam), mail(C::unknown)}), "Inbox zero");
    EXPECT_EQ(inboxSummary({mail(C::urgent, true)}), "Inbox zero");

    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
    EXPECT_EQ(relativeShort(now.addSecs(-42), now), "42s");
    EXPECT_EQ(relativeShort(now.addSecs(-90), now), "1m");
    EXPECT_EQ(relativeShort(now.addSecs(-3599), now), "59m");
    EXPECT_EQ(relativeShort(now.addSecs(-3 * 3600 - 59), now), "3h");
    EXPECT_EQ(relativeShort(now.addSecs(-25 * 3600), now), "1d");

    using S = DelegationStatus;
    EXPECT_EQ(activityHeadline(S::requested, "Writer", "Writer"), "Writer queued a task");
    EXPECT_EQ(activityHeadline(S::requested, "Lead", "Writer"), "Lead queued work for Writer");
    EXPECT_EQ(activityHeadline(S::accepted, "Lead", "Writer"), "Lead handed off to Writer");
    EXPECT_EQ(activityHeadline(S::accepted, "Lead", "Lead"), "Lead picked up a task");
    EXPECT_EQ(activityHeadline(S::completed, "Writer", "Writer"), "Writer finished a task");
    EXPECT_EQ(activityHeadline(S::completed, "Lead", "Writer"), "Writer finished work for Lead");
    EXPECT_EQ(activityHeadline(S::rejected, "Lead", "Writer"), "Writer declined work from Lead");
    EXPECT_EQ(activityHeadline(S::rejected, "Lead", "Lead"), "Lead declined a task");

    EXPECT_EQ(tierPercent(6, 10), 60);
    EXPECT_EQ(tierPercent(1, 3), 33);
    EXPECT_EQ(tierPercent(1, 8), 13);  // 12.5 rounds away from zero
    EXPECT_EQ(tierPercent(0, 0), 0);
}

} // namespace dashboard_format_test
