/*
 * Drives the screen model through adding, renaming, re-saving and removing mail accounts and
 * checks that each step signals only the row it touched. AccountsApp opens a container with its
 * preferences initialised, form builds the field map a save takes, and a recorder attached to the
 * list model collects the signals. The steps share one screen and run in order, so each relies on
 * the rows the earlier ones left.
 */
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "features/integrations/services/imap_account_repository.h"
#include "features/integrations/viewmodels/imap_accounts_screen_model.h"

#include "support/async.h"
#include "support/row_signal_recorder.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The app's container over a TempHome's preferences and the test keyring.
struct AccountsApp {
    AccountsApp() { await(container.read(localStorageProvider).initialize()); }
    ~AccountsApp() { container.dispose(); }
    ImapAccountRepository &accounts() { return container.read(imapAccountRepositoryProvider); }
    Container container;
};

class ImapAccountsScreenTest : public TempHomeTest {
protected:
    void TearDown() override {
        // The keyring outlives the test: remove what the test wrote.
        AccountsApp app;
        for (const auto &a : app.accounts().loadAll()) await(app.accounts().remove(a.id));
    }
};

// The address doubles as the user name, and the ports are strings, as a text field would give
// them.
QVariantMap form(const QString &name, const QString &email) {
    return {{"displayName", name},      {"email", email},      {"imapHost", "imap.example.com"},
            {"imapPort", "993"},        {"username", email},   {"password", "app-password"},
            {"useSsl", true},           {"smtpHost", ""},      {"smtpPort", "465"}};
}

} // namespace

TEST_F(ImapAccountsScreenTest, AnAccountAddedEditedOrRemovedSignalsItsRowAlone) {
    AccountsApp app;
    ImapAccountsScreenModel screen(app.container);
    MapListModel &rows = *screen.accounts();
    RowSignalRecorder journal(rows);
    // Ids are assigned on saving, so a step looks its row up by current name when it runs; an
    // unknown name gives an empty id.
    auto idOf = [&](const QString &name) {
        for (const QVariantMap &row : rows.rows())
            if (row.value("displayName") == name) return row.value("id").toString();
        return QString();
    };
    const struct {
        const char *what;
        std::function<void()> apply;
        QStringList events;
    } steps[] = {
        {"the first added", [&] { EXPECT_TRUE(await(screen.saveTask({}, form("Work", "a@example.com")))); },
         {"insert 0-0"}},
        {"a second added", [&] { EXPECT_TRUE(await(screen.saveTask({}, form("Home", "b@example.com")))); },
         {"insert 1-1"}},
        {"the first renamed",
         [&] {
             QVariantMap fields = form("Office", "a@example.com");
             // A rename with the password left blank is still accepted.
             fields.insert("password", "");
             EXPECT_TRUE(await(screen.saveTask(idOf("Work"), fields)));
         },
         {"change 0 displayName"}},
        {"the same again", [&] { EXPECT_TRUE(await(screen.saveTask(idOf("Office"), form("Office", "a@example.com")))); },
         {}},
        {"the second removed", [&] { await(screen.removeTask(idOf("Home"))); }, {"remove 1-1"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        // Signals that arrive through the event loop have to be in the journal before it is taken.
        drainEvents();
        EXPECT_EQ(journal.take(), step.events);
    }
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).value("line"), "a@example.com \u00b7 imap.example.com:993");
}
