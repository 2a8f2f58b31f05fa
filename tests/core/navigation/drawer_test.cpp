/*
 * Checks the navigation drawer as data, without drawing it: which rows and sections each role
 * gets, where rows lead, which row is current for a path, and the header line. The tests build the
 * entry list with `Drawer::entries` and either flatten it to text to compare order or look a row
 * up by its label. A last test covers how screen class names turn into readable titles.
 */
#include "core/navigation/persistent_bottom_bar.h"
#include "core/navigation/screen_titles.h"

#include <gtest/gtest.h>

namespace drawer_test {

using namespace corvanell;

namespace {
// "section:Workspace", "row:Canvas" ... in list order.
QStringList outline(const std::vector<Drawer::Entry> &entries) {
    // Flattening to strings lets one comparison check kind, label and order together, and a
    // mismatch prints the whole list.
    QStringList out;
    for (const auto &e : entries)
        out << (e.kind == Drawer::Entry::Kind::section ? QStringLiteral("section:") : QStringLiteral("row:")) + e.label;
    return out;
}
// Returns the first entry with this label, or null. The pointer leads into the caller's vector, so
// it is valid only while that vector lives and is unchanged.
const Drawer::Entry *find(const std::vector<Drawer::Entry> &entries, const QString &label) {
    for (const auto &e : entries)
        if (e.label == label) return &e;
    return nullptr;
}
} // namespace

TEST(Drawer, SectionsByRole) {
    const QStringList common{"row:Today",          "row:Agents",        "row:Teams",         "row:Auto",
                             "row:Apps",           "section:Workspace", "row:Skills marketplace",
                             "row:Agent templates", "row:Canvas",       "row:Browser",       "row:Memory",
                             "section:Operations", "row:Briefings",     "row:Workflows",     "row:Analytics",
                             "row:Manage teams"};
    struct Case {
        const char *role;
        bool withAdmin;
    };
    // What decides `withAdmin` from the role is the drawer model's (tested
    // with the real role there); here: what each answer lists.
    for (const Case &c : {Case{"Owner", true}, Case{"Admin", true}, Case{"Member", false}, Case{"Viewer", false}}) {
        const auto entries = Drawer::entries(c.withAdmin, c.role);
        QStringList expected = common;
        // The admin section sits between the common rows and Settings, so the expected list is
        // built in that order. For "Member" it is the common rows followed directly by Settings.
        if (c.withAdmin) expected << "section:Admin" << "row:Admin console";
        expected << "row:Settings";
        EXPECT_EQ(outline(entries), expected) << c.role;
        if (c.withAdmin) { EXPECT_EQ(find(entries, "Admin console")->subtitle, c.role); }
    }
}

TEST(Drawer, RowsLeadWhereTheyShould) {
    const auto entries = Drawer::entries(true, "Owner");
    // Columns are label, icon, location and subtitle. Browser is the one row with an empty
    // location; its `browser` flag, checked below, marks it instead.
    const std::vector<std::tuple<const char *, const char *, const char *, const char *>> rows{
        {"Today", "home", "/home", ""},
        {"Agents", "sparkle", "/agents", ""},
        {"Teams", "users", "/teams/map", ""},
        {"Auto", "clock", "/automation", ""},
        {"Apps", "grid", "/integrations", ""},
        {"Skills marketplace", "sparkle", "/skills", ""},
        {"Agent templates", "grid", "/templates", ""},
        {"Canvas", "grid", "/canvas", ""},
        {"Browser", "globe", "", "Shared webview for agents"},
        {"Memory", "layers", "/memory", ""},
        {"Briefings", "file", "/briefings", "Morning brief, evening recap"},
        {"Workflows", "grid", "/workflows", "Trigger \u2192 step \u2192 output graphs"},
        {"Analytics", "barChart", "/analytics", ""},
        {"Manage teams", "users", "/teams", ""},
        {"Admin console", "shield", "/admin", "Owner"},
        {"Settings", "settings", "/settings", ""},
    };
    for (const auto &[label, icon, location, subtitle] : rows) {
        const Drawer::Entry *e = find(entries, QString::fromUtf8(label));
        // Stops the test on a missing row, since the next lines dereference the pointer.
        ASSERT_NE(e, nullptr) << label;
        EXPECT_EQ(e->icon, icon) << label;
        EXPECT_EQ(e->location, location) << label;
        EXPECT_EQ(e->subtitle, QString::fromUtf8(subtitle)) << label;
    }
    EXPECT_TRUE(find(entries, "Browser")->browser);
    // 20 above each section header and above Settings.
    for (const auto &e : entries) {
        // Settings is a plain row but stands apart like a section, so it takes the gap too; all
        // other rows expect 0.
        const bool spaced = e.kind == Drawer::Entry::Kind::section || e.label == QLatin1String("Settings");
        EXPECT_EQ(e.gapBefore, spaced ? 20 : 0) << e.label.toStdString();
    }
}

TEST(Drawer, CurrentOnlyForAPrimaryDestinationAtExactlyItsPath) {
    const auto entries = Drawer::entries(true, "Owner");
    // Collects every active label instead of stopping at the first, so two rows marked current for
    // one path would show up as a failure.
    auto active = [&](const QString &path) {
        QStringList out;
        for (const auto &e : entries)
            if (Drawer::isActive(e, path)) out << e.label;
        return out;
    };
    const std::vector<std::pair<QString, QStringList>> cases{
        {"/home", {"Today"}},
        {"/teams/map", {"Teams"}},
        {"/teams", {}},          // "Manage teams" is a section row: never current
        {"/agents", {"Agents"}},
        {"/agents/abc", {}},     // below a destination is not at it
        {"/agentsx", {}},
        {"/integrations", {"Apps"}},
        {"/canvas", {}},
        {"/settings", {}},
        {"/admin", {}},
        {"/", {}},
    };
    for (const auto &[path, labels] : cases) EXPECT_EQ(active(path), labels) << path.toStdString();
}

TEST(Drawer, HeaderLineIsTheFirstNameAndTheRole) {
    // The first name is the text before the first space, so "Noor del Beckett" gives "Noor". An
    // empty name keeps the separator and the role.
    const std::vector<std::tuple<QString, QString, QString>> cases{
        {"Ada Lovelace", "Owner", "Ada \u00B7 Owner"},
        {"Ada", "Owner", "Ada \u00B7 Owner"},
        {"", "Owner", " \u00B7 Owner"},
        {"Noor del Beckett", "Viewer", "Noor \u00B7 Viewer"},
    };
    for (const auto &[name, role, line] : cases) EXPECT_EQ(Drawer::headerLine(name, role), line) << name.toStdString();
}

TEST(Drawer, EveryRowThatLeadsSomewhereIsListedForTheRoutesCheck) {
    QStringList locations;
    for (const auto &e : Drawer::allRows()) locations << e.location;
    // Browser has no location and must be left out of `allRows`, or an empty string would reach
    // the list.
    EXPECT_FALSE(locations.contains(QString()));
    EXPECT_TRUE(locations.contains("/admin"));
    // Five primary rows, four from Workspace without Browser, four from Operations, the admin
    // console and Settings make 15. A new row with a location changes this number.
    EXPECT_EQ(locations.size(), 15);
}

// The first three titles could not be derived from the class name, as "MCP servers" shows. Other
// names lose the "Screen" ending and are split at capitals, with only the first word capitalised.
// "Screen" alone is kept, since cutting the ending would leave nothing.
TEST(ScreenTitles, NamedOrSpelledOut) {
    EXPECT_EQ(screenTitle("SkillMarketplaceScreen"), "Skills marketplace");
    EXPECT_EQ(screenTitle("AdminScreen"), "Admin console");
    EXPECT_EQ(screenTitle("McpCatalogueScreen"), "MCP servers");
    EXPECT_EQ(screenTitle("FancyNewThingScreen"), "Fancy new thing");
    EXPECT_EQ(screenTitle("Screen"), "Screen");
}

} // namespace drawer_test
