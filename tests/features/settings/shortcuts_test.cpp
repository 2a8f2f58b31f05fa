/*
 * Tests the modifier keys a user can choose for canvas shortcuts, from the stored text up to the
 * settings screen. The notifier keeps only choices that differ from a default, as a JSON list in
 * local storage. Queries combine that list with the catalogue of known shortcuts. The tests often
 * compare the exact stored text, because it shows whether a write happened and in which order
 * entries are kept. Restarting means a new container over the same files.
 */
#include "core/di/container.h"
#include "core/navigation/message_bar.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/stored_keys.h"
#include "features/settings/services/shortcut_settings.h"
#include "features/settings/viewmodels/shortcuts_screen_model.h"
#include "support/async.h"
#include "support/refused_writes.h"
#include "support/temp_home.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace shortcuts_test {

using namespace corvanell;

namespace {

// The two ids of the catalogue. Their defaults differ, Alt for the first and Ctrl for the second,
// so a mix-up between them shows.
const QString kDelete = QStringLiteral("canvas.delete_connection.modifier");
const QString kMultiSelect = QStringLiteral("hierarchy_canvas.multi_select.modifier");

// The app's stores in a temporary home; `restart` builds a new container over
// the same files, as the next start of the app would.
class ShortcutsTest : public test::TempHomeTest {
protected:
    void SetUp() override { restart(); }
    // The old container is disposed before the new one opens the same files, and storage is
    // initialised before anything asks for the shortcuts. References taken earlier from prefs() or
    // shortcuts() are dangling after this call.
    void restart() {
        if (container) container->dispose();
        container = std::make_unique<Container>();
        test::await(prefs().initialize());
    }
    LocalStorageService &prefs() { return container->read(localStorageProvider); }
    ShortcutsNotifier &shortcuts() { return container->read(shortcutsProvider); }
    // No value means the key was never written. "[]" means that it was written and holds no
    // overrides.
    std::optional<QString> stored() { return prefs().getString(ShortcutsNotifier::kStorageKey); }
    // Writes past the notifier, which keeps the choices it already holds. A test that wants the
    // text loaded has to call restart() afterwards.
    void store(const QString &text) { ASSERT_TRUE(test::await(prefs().setString(ShortcutsNotifier::kStorageKey, text))); }

    std::unique_ptr<Container> container;
};

} // namespace

TEST_F(ShortcutsTest, WithNothingStoredEachShortcutHasItsCatalogueDefault) {
    EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::alt);
    EXPECT_EQ(shortcuts().modifierFor(kMultiSelect), KeyModifier::ctrl);
    // An id outside the catalogue with no override has no default to fall back on and gives
    // noModifier, not an error.
    EXPECT_EQ(shortcuts().modifierFor(QStringLiteral("canvas.unknown.modifier")), KeyModifier::noModifier);
    const auto all = shortcuts().resolveAll();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).label, QStringLiteral("Delete connection"));
    EXPECT_EQ(all.at(1).label, QStringLiteral("Multi-select on hierarchy canvas"));
    // The choices belong to the device: a user switch keeps them.
    EXPECT_EQ(declaredKeyScope(ShortcutsNotifier::kStorageKey), Scope::device);
}

TEST_F(ShortcutsTest, ChoosingTheDefaultRemovesTheOverride) {
    test::await(shortcuts().setModifier(kDelete, KeyModifier::shift));
    EXPECT_EQ(stored(), QStringLiteral(R"([{"id":"canvas.delete_connection.modifier","modifier":"shift"}])"));
    EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::shift);
    // Alt is the default here, so the entry is dropped instead of being stored as "alt". The key
    // stays, with an empty list.
    test::await(shortcuts().setModifier(kDelete, KeyModifier::alt));
    EXPECT_EQ(stored(), QStringLiteral("[]"));
    EXPECT_TRUE(shortcuts().overrides().isEmpty());
    EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::alt);
}

// Two signs are watched: the changed signal and the stored text. Text with different spacing is
// put into storage, and if it is still there afterwards, nothing was written.
TEST_F(ShortcutsTest, AChoiceThatChangesNothingWritesNothing) {
    QSignalSpy changes(&shortcuts(), &ShortcutsNotifier::changed);
    test::await(shortcuts().setModifier(kMultiSelect, KeyModifier::ctrl));  // the default, no override
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(changes.count(), 0);

    test::await(shortcuts().setModifier(kMultiSelect, KeyModifier::shift));
    EXPECT_EQ(changes.count(), 1);
    // Written differently on purpose: a second write would replace this text.
    const QString handWritten = QStringLiteral(R"([ {"id": "hierarchy_canvas.multi_select.modifier", "modifier": "shift"} ])");
    store(handWritten);
    test::await(shortcuts().setModifier(kMultiSelect, KeyModifier::shift));  // already in force
    EXPECT_EQ(stored(), handWritten);
    EXPECT_EQ(changes.count(), 1);

    test::await(shortcuts().resetAll());
    EXPECT_EQ(stored(), QStringLiteral("[]"));
    // The same trick with a blank between the brackets: a second reset would turn it back into
    // "[]".
    store(QStringLiteral("[ ]"));
    test::await(shortcuts().resetAll());  // nothing to reset
    EXPECT_EQ(stored(), QStringLiteral("[ ]"));
    // One signal came from choosing Shift and one from the first reset. The calls that changed
    // nothing added none.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ShortcutsTest, OverridesKeepTheirOrderAndSurviveARestart) {
    test::await(shortcuts().setModifier(kMultiSelect, KeyModifier::shift));
    test::await(shortcuts().setModifier(kDelete, KeyModifier::noModifier));
    // An override that exists is changed where it stands. Multi-select was chosen first, so it
    // stays ahead of the delete entry although it was changed last.
    test::await(shortcuts().setModifier(kMultiSelect, KeyModifier::alt));  // keeps its place
    // noModifier is stored by name, because for this shortcut it differs from the default Alt and
    // so is a real choice.
    const QString expected = QStringLiteral(R"([{"id":"hierarchy_canvas.multi_select.modifier","modifier":"alt"},)"
                                            R"({"id":"canvas.delete_connection.modifier","modifier":"noModifier"}])");
    EXPECT_EQ(stored(), expected);

    restart();
    EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::noModifier);
    EXPECT_EQ(shortcuts().modifierFor(kMultiSelect), KeyModifier::alt);
    // resolveAll follows the catalogue, not the order of the overrides, so the delete shortcut
    // comes first here although it is second in the stored text.
    const auto all = shortcuts().resolveAll();
    EXPECT_EQ(all.at(0).modifier, KeyModifier::noModifier);
    EXPECT_EQ(all.at(1).modifier, KeyModifier::alt);
}

TEST_F(ShortcutsTest, LoadingDropsUnknownModifierNamesAndKeepsIdsItDoesNotKnow) {
    // Of these seven items, four are dropped: the unknown name "Shift", the bare 5, the numeric id
    // and the pair without a modifier. The other three make two overrides, since the last two
    // share an id.
    store(QStringLiteral(R"([{"id":"canvas.delete_connection.modifier","modifier":"Shift"},)"
                         R"({"id":"teams.future.modifier","modifier":"alt"},)"
                         R"(5,{"id":7,"modifier":"alt"},{"id":"canvas.delete_connection.modifier"},)"
                         R"({"id":"hierarchy_canvas.multi_select.modifier","modifier":"shift"},)"
                         R"({"id":"hierarchy_canvas.multi_select.modifier","modifier":"noModifier"}])"));
    restart();
    // "Shift" is not a value name (names are case-sensitive): the default stays.
    EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::alt);
    // A later pair for the same id wins and keeps the first one's place.
    EXPECT_EQ(shortcuts().modifierFor(kMultiSelect), KeyModifier::noModifier);
    EXPECT_EQ(shortcuts().modifierFor(QStringLiteral("teams.future.modifier")), KeyModifier::alt);
    // The unknown id keeps its choice but is not listed, because the list is built from the
    // catalogue.
    EXPECT_EQ(shortcuts().resolveAll().size(), 2);

    // An id this version does not know is written back as it was.
    test::await(shortcuts().setModifier(kDelete, KeyModifier::ctrl));
    // The delete shortcut had no valid override after loading, so its new one goes to the end,
    // behind the two that were kept.
    EXPECT_EQ(stored(), QStringLiteral(R"([{"id":"teams.future.modifier","modifier":"alt"},)"
                                       R"({"id":"hierarchy_canvas.multi_select.modifier","modifier":"noModifier"},)"
                                       R"({"id":"canvas.delete_connection.modifier","modifier":"ctrl"}])"));
}

// Covers text that does not parse as well as valid JSON of the wrong shape, an object where a list
// is expected. Loading must not fail on either.
TEST_F(ShortcutsTest, UnreadableStoredTextLeavesTheDefaults) {
    for (const QString &text : {QStringLiteral("not json"), QStringLiteral(R"({"id":"x"})"), QStringLiteral("")}) {
        SCOPED_TRACE(text.toStdString());
        store(text);
        restart();
        EXPECT_TRUE(shortcuts().overrides().isEmpty());
        EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::alt);
    }
}

// Further keys held at the same time do no harm: Shift with Alt still counts as Shift. What
// matters is whether the wanted key is among those held.
TEST(ShortcutModifiers, WhichHeldKeysCountForEachModifier) {
    const struct {
        KeyModifier modifier;
        Qt::KeyboardModifiers held;
        bool counts;
    } cases[] = {
        {KeyModifier::noModifier, Qt::NoModifier, true},
        {KeyModifier::alt, Qt::AltModifier, true},
        {KeyModifier::alt, Qt::ControlModifier, false},
        {KeyModifier::alt, Qt::NoModifier, false},
        {KeyModifier::shift, Qt::ShiftModifier | Qt::AltModifier, true},
        {KeyModifier::shift, Qt::MetaModifier, false},
        {KeyModifier::ctrl, Qt::ControlModifier, true},
        {KeyModifier::ctrl, Qt::MetaModifier, true},  // the Windows key counts as Ctrl
        {KeyModifier::ctrl, Qt::AltModifier | Qt::ShiftModifier, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(enumName(keyModifierNames, c.modifier).toStdString() + " " + std::to_string(c.held.toInt()));
        EXPECT_EQ(modifierHeldIn(c.modifier, c.held), c.counts);
    }
}

TEST_F(ShortcutsTest, AClickAsksAtThatMomentAndAShortcutSetToNoneNeverRuns) {
    // Key events sent by QTest need a window as their target. They update the keyboard state that
    // the application reports, and isModifierHeld reads it.
    QWindow window;
    window.resize(200, 200);
    window.show();
    auto &notifier = shortcuts();
    // The keyboard as the click sees it.
    QTest::keyPress(&window, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_TRUE(isModifierHeld(KeyModifier::ctrl));
    EXPECT_FALSE(isModifierHeld(KeyModifier::alt));
    // Multi-select defaults to Ctrl, which the held key satisfies. Deleting needs Alt, so it does
    // not apply.
    EXPECT_TRUE(shortcutAppliesNow(notifier, kMultiSelect));
    EXPECT_FALSE(shortcutAppliesNow(notifier, kDelete));
    // Released with no modifier left, so the state is clean for the checks below and for later
    // tests.
    QTest::keyRelease(&window, Qt::Key_Meta, Qt::NoModifier);
    EXPECT_FALSE(isModifierHeld(KeyModifier::ctrl));
    EXPECT_TRUE(isModifierHeld(KeyModifier::noModifier));
    EXPECT_FALSE(shortcutAppliesNow(notifier, kMultiSelect));

    // Turned off: the plain click action runs whatever is held.
    test::await(notifier.setModifier(kDelete, KeyModifier::noModifier));
    const Qt::KeyboardModifiers everything = Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier;
    // noModifier would count as held when no key is down, so shortcutApplies has to treat it as
    // "off" before looking at the keys. Without that, a plain click would delete the connection.
    EXPECT_FALSE(shortcutApplies(notifier, kDelete, everything));
    EXPECT_FALSE(shortcutApplies(notifier, kDelete, Qt::NoModifier));
    // A change takes effect with the next click.
    test::await(notifier.setModifier(kDelete, KeyModifier::shift));
    EXPECT_TRUE(shortcutApplies(notifier, kDelete, Qt::ShiftModifier));
    EXPECT_FALSE(shortcutApplies(notifier, kDelete, Qt::AltModifier));
}

TEST_F(ShortcutsTest, TheScreenFollowsEachChoiceAndSaysWhenItReset) {
    ShortcutsScreenModel screen(*container);
    // Reads the row anew on each call, so it shows what the screen holds at that moment. Plain
    // integers are compared, the form in which choose() takes a modifier.
    auto rowModifier = [&](int row) { return int(screen.rows()->at(row).modifier); };
    EXPECT_EQ(ShortcutsScreenModel::modifierLabels(), (QStringList{"None", "Alt", "Shift", "Ctrl"}));
    EXPECT_EQ(rowModifier(0), int(KeyModifier::alt));
    EXPECT_EQ(rowModifier(1), int(KeyModifier::ctrl));

    // choose() is not awaited. The row has to follow the choice before the call returns to the
    // event loop.
    screen.choose(kDelete, int(KeyModifier::shift));
    EXPECT_EQ(rowModifier(0), int(KeyModifier::shift));  // at once, before the write completes
    screen.choose(kMultiSelect, int(KeyModifier::noModifier));
    EXPECT_EQ(rowModifier(1), int(KeyModifier::noModifier));

    auto &messages = container->read(messageBarProvider);
    test::await(screen.resetAllTask());
    EXPECT_EQ(messages.lastMessage(), QStringLiteral("Shortcuts reset to defaults."));
    EXPECT_EQ(rowModifier(0), int(KeyModifier::alt));
    EXPECT_EQ(rowModifier(1), int(KeyModifier::ctrl));
    EXPECT_EQ(stored(), QStringLiteral("[]"));

    // Nothing to reset: the message all the same.
    messages.show(QString());
    // The message was blanked just before, so the text checked next can only come from this second
    // reset.
    test::await(screen.resetAllTask());
    EXPECT_EQ(messages.lastMessage(), QStringLiteral("Shortcuts reset to defaults."));
}

// A choice is shown before it is saved, so a refused write has to be undone in the notifier and in
// the row. The test tries this for a single choice and for a reset.
TEST_F(ShortcutsTest, ARefusedWriteKeepsTheOldChoiceAndTheScreenSaysItWasNotSaved) {
    ShortcutsScreenModel screen(*container);
    auto &messages = container->read(messageBarProvider);
    auto rowModifier = [&](int row) { return int(screen.rows()->at(row).modifier); };
    ASSERT_TRUE(test::await(shortcuts().setModifier(kDelete, KeyModifier::shift)));
    // Holds one override, Shift for deleting. Each refused change below has to leave exactly this
    // text behind.
    const auto before = stored();
    // Only writes are blocked, and reading still works, so stored() can go on checking the file's
    // content.
    ASSERT_TRUE(test::refuseWrites(prefs().filePath(), ShortcutsNotifier::kStorageKey));

    // The notifier: false, and the previous choices back in force.
    EXPECT_FALSE(test::await(shortcuts().setModifier(kMultiSelect, KeyModifier::alt)));
    // Back to the default Ctrl, because no override existed for this shortcut before the refused
    // change.
    EXPECT_EQ(shortcuts().modifierFor(kMultiSelect), KeyModifier::ctrl);
    EXPECT_EQ(stored(), before);

    // The screen: the row goes back and the message says so.
    test::await(screen.chooseTask(kDelete, KeyModifier::noModifier));
    EXPECT_EQ(messages.lastMessage(), QStringLiteral("Shortcut not saved."));
    EXPECT_EQ(rowModifier(0), int(KeyModifier::shift));
    test::await(screen.resetAllTask());
    EXPECT_EQ(messages.lastMessage(), QStringLiteral("Shortcuts not reset: the change could not be saved."));
    // Still Shift and not the default Alt: a reset that could not be saved must not look as if it
    // had worked.
    EXPECT_EQ(rowModifier(0), int(KeyModifier::shift));
    EXPECT_EQ(stored(), before);

    // Nothing kept in memory that the file lacks: the next start agrees.
    ASSERT_TRUE(test::allowWrites(prefs().filePath()));
    // A new container loads only what was stored, so a choice that had survived in memory alone
    // would show up here as a difference.
    restart();
    EXPECT_EQ(shortcuts().modifierFor(kDelete), KeyModifier::shift);
    EXPECT_EQ(shortcuts().modifierFor(kMultiSelect), KeyModifier::ctrl);
    // With writes allowed again the same reset returns true and empties the list, so the refusals
    // leave no lasting effect.
    EXPECT_TRUE(test::await(shortcuts().resetAll()));
    EXPECT_EQ(stored(), QStringLiteral("[]"));
}

} // namespace shortcuts_test
