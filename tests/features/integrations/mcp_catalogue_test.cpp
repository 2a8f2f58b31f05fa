/*
 * Checks the catalogue of ready-made MCP servers and the screen model that shows it. Most tests
 * build a McpApp and put the model over its connection manager, so that a server added to the
 * manager turns up as an installed entry. The dialog tests follow the typed fields through
 * draftConfig into either a trial, which only reports a result, or addAndConnectTask, which adds
 * the server and connects it. openDialog comes before the fields are set, because it fills in the
 * values of the chosen entry.
 */
#include "features/integrations/models/mcp_catalogue.h"
#include "features/integrations/viewmodels/mcp_catalogue_screen_model.h"

#include "mcp_app.h"
#include "support/row_signal_recorder.h"
#include "support/scripted_mcp_server.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace mcp_catalogue_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

QVariantMap entryOf(const McpCatalogueScreenModel &model, const QString &id) { return model.entry(id); }

class McpCatalogueTest : public TempHomeTest {};

} // namespace

// Four of the nine entries are developer tools, which leaves five for the other four categories.
// Both the order of the categories and the order inside one are part of what is shown, so moving a
// catalogue entry can change this result.
TEST(McpCatalogue, GroupsByFirstAppearanceOfEachCategory) {
    QStringList order;
    QStringList developer;
    for (const auto &[category, entries] : groupCatalogueByCategory()) {
        order << category;
        if (category == u"Developer tools")
            for (const auto &e : entries) developer << e.name;
    }
    EXPECT_EQ(order, (QStringList{"Productivity", "Developer tools", "Communication", "Business", "Other"}));
    EXPECT_EQ(developer, (QStringList{"Linear", "GitHub", "Sentry", "PostgreSQL"}));
    EXPECT_EQ(mcpCatalogue().size(), 9);
}

// With notion and notion-2 taken, the next id is notion-3, while linear is free and gets no
// suffix. The zapier-2 server must not mark zapier as installed, since the match is on the whole
// id.
TEST_F(McpCatalogueTest, AddingAgainPicksTheNextFreeIdAndOnlyTheExactIdIsInstalled) {
    McpApp app;
    app.manager().addServer(mcpConfig("notion", "https://n/sse"));
    app.manager().addServer(mcpConfig("notion-2", "https://n/sse"));
    app.manager().addServer(mcpConfig("zapier-2", "https://z/sse"));
    // Built after the servers are added, so the installed flags have to come from what the manager
    // already holds, not from a later change.
    McpCatalogueScreenModel model(app.container);
    EXPECT_EQ(model.generateUniqueId("notion"), "notion-3");
    EXPECT_EQ(model.generateUniqueId("linear"), "linear");
    EXPECT_TRUE(entryOf(model, "notion").value("installed").toBool());
    EXPECT_FALSE(entryOf(model, "zapier").value("installed").toBool());
}

TEST_F(McpCatalogueTest, AServerAddedOrRemovedChangesOnlyItsEntry) {
    McpApp app;
    McpCatalogueScreenModel model(app.container);
    RowSignalRecorder sections(*model.sections());
    QStringList names;
    std::vector<std::unique_ptr<RowSignalRecorder>> entries;
    // One recorder for each section's entries, pushed in step with `names`, so that index i means
    // the same section in both lists.
    for (const McpCatalogueSection &s : model.sections()->rows()) {
        names << s.category;
        entries.push_back(std::make_unique<RowSignalRecorder>(*s.entries));
    }
    // take() hands over the signals since the last call and empties the recorder, so each journal
    // covers one step only. The category is put in front, because a row number means something
    // only within its section.
    auto journal = [&] {
        QStringList out;
        for (qsizetype i = 0; i < names.size(); ++i)
            for (const QString &e : entries[i]->take()) out << names[i] + ": " + e;
        return out;
    };
    // GitHub is the second of the developer tools.
    app.manager().addServer(mcpConfig("github", "https://g/sse"));
    // Rows count from zero: Linear is 0 and GitHub is 1. The signal names only the installed role,
    // so the rest of the row need not be drawn again.
    EXPECT_EQ(journal(), (QStringList{"Developer tools: change 1 installed"}));
    EXPECT_TRUE(entryOf(model, "github").value("installed").toBool());
    // Another id that starts the same installs nothing more.
    app.manager().addServer(mcpConfig("github-2", "https://g/sse"));
    EXPECT_EQ(journal(), QStringList());
    await(app.manager().removeServer("github"));
    // The same text as for adding, since the journal records the row and the role but not the new
    // value. The github-2 server is still there and does not keep the entry installed.
    EXPECT_EQ(journal(), (QStringList{"Developer tools: change 1 installed"}));
    // The outer list stays silent throughout; a signal here would mean that whole sections were
    // changed for the sake of one entry.
    EXPECT_TRUE(sections.events.isEmpty());
}

TEST_F(McpCatalogueTest, DraftsRefusePlaceholdersAndEmptyFields) {
    McpApp app;
    McpCatalogueScreenModel model(app.container);
    model.openDialog("zapier");
    EXPECT_EQ(model.displayName(), "Zapier");
    EXPECT_FALSE(model.asksForToken());
    model.setServerUrl("  https://actions.zapier.com/mcp/<your-id>/sse ");
    EXPECT_FALSE(model.draftConfig("x"));
    // A refused trial shows its reason in the dialog through resultKind and resultText, while a
    // refused add sends the message signal and leaves the dialog open.
    await(model.testConnectionTask());
    EXPECT_EQ(model.resultKind(), "error");
    EXPECT_EQ(model.resultText(), QString::fromUtf8("Fill in name + URL (and replace any <\u2026> placeholders) before testing."));
    QSignalSpy messages(&model, &McpCatalogueScreenModel::message);
    await(model.addAndConnectTask());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(),
              QString::fromUtf8("Replace the <\u2026> placeholders in the URL with your actual values before connecting."));
    EXPECT_TRUE(model.dialogOpen());

    // Editing the URL removes the shown result; a token typed for an entry without one is not kept.
    model.setServerUrl(" https://z.example/mcp/abc/sse ");
    EXPECT_EQ(model.resultKind(), "");
    model.setToken("ignored");
    const auto draft = model.draftConfig("zapier");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->serverUrl, "https://z.example/mcp/abc/sse");
    EXPECT_FALSE(draft->token);
    EXPECT_TRUE(draft->headers.isEmpty());
    EXPECT_EQ(draft->iconName, "electrical_services");

    // A name of nothing but spaces counts as empty. This add stops without a message, so the count
    // stays at the one from the placeholder, and no server is added.
    model.setDisplayName("  ");
    await(model.addAndConnectTask());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(app.manager().servers().isEmpty());
}

TEST_F(McpCatalogueTest, TrialsReportToolCountsAndAddingConnects) {
    ScriptedMcpServer server;
    ASSERT_TRUE(server.listen());
    server.setTools({toolEntry("one")});
    McpApp app;
    McpCatalogueScreenModel model(app.container);
    model.openDialog("custom");
    model.setServerUrl(server.sseUrl());
    model.setToken(" tok ");
    await(model.testConnectionTask());
    EXPECT_EQ(model.resultKind(), "ok");
    EXPECT_EQ(model.resultText(), "Connected. 1 tool discovered.");
    // The trial reached the server and counted its tool, yet the manager's list is still empty;
    // only addAndConnectTask adds to it.
    EXPECT_TRUE(app.manager().servers().isEmpty());

    QSignalSpy messages(&model, &McpCatalogueScreenModel::message);
    await(model.addAndConnectTask());
    EXPECT_FALSE(model.dialogOpen());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), QString::fromUtf8("Custom MCP server connected \u2014 your agents can use it now."));
    const McpServerState *state = app.manager().find("custom");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->connected);
    // The token was typed as " tok " and is kept without the spaces around it.
    EXPECT_EQ(state->config.token, std::optional<QString>("tok"));

    // Closed while connecting: the server stays added, the connection finishes, no message.
    model.openDialog("custom");
    model.setServerUrl(server.sseUrl());
    auto task = model.addAndConnectTask();
    model.closeDialog();
    await(std::move(task));
    // Still the one message from the first add. The id custom was taken by then, so this server
    // became custom-2.
    EXPECT_EQ(messages.size(), 1);
    ASSERT_TRUE(app.manager().find("custom-2"));
    EXPECT_TRUE(app.manager().find("custom-2")->connected);
}

} // namespace mcp_catalogue_test
