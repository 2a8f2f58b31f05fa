/*
 * Drives the list models and checks two things after a step: the rows they end up with and the
 * exact sequence of signals that led there. Starting rows are loaded before the recorder is
 * attached, so the journal holds the signals of the tested step alone. Events read "insert
 * first-last", "remove first-last", "move from>to" and "change row roles", with row numbers as
 * they stand when that signal is sent. sync() gets its key function with the call; assign() uses
 * the one given at construction, or matches rows by place without one.
 */
#include "shared/models/row_list_model.h"
#include "support/row_signal_recorder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace row_list_model_test {

using namespace corvanell;
using corvanell::test::RowSignalRecorder;

namespace {

// The default age lets most cases below write a row as just id and name.
struct Person {
    QString id;
    QString name;
    int age = 0;
};

// A role's number follows from its place in this table: id is Qt::UserRole + 1, name + 2 and age +
// 3. Reordering the entries would break the tests that read by number.
std::unique_ptr<RowListModel<Person>> people() {
    return std::make_unique<RowListModel<Person>>(QList<RowListModel<Person>::Role>{
        {"id", [](const Person &p) { return p.id; }},
        {"name", [](const Person &p) { return p.name; }},
        {"age", [](const Person &p) { return p.age; }},
    });
}

QString key(const Person &p) { return p.id; }

// Reads through data(), as a view would, so it checks the published rows and not some inner list.
QStringList ids(const RowListModel<Person> &m) {
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) out << m.data(m.index(i), Qt::UserRole + 1).toString();
    return out;
}

} // namespace

TEST(RowListModel, RolesAreTheTableInOrderAndReadTheRow) {
    auto m = people();
    m->reset({{"p1", "Ada", 36}});
    const auto names = m->roleNames();
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.value(Qt::UserRole + 1), "id");
    EXPECT_EQ(names.value(Qt::UserRole + 3), "age");
    EXPECT_EQ(m->data(m->index(0), Qt::UserRole + 2).toString(), "Ada");
    EXPECT_EQ(m->data(m->index(0), Qt::UserRole + 3).toInt(), 36);
    // Roles outside the table and rows out of range read as nothing.
    EXPECT_FALSE(m->data(m->index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(m->data(m->index(0), Qt::UserRole + 4).isValid());
    EXPECT_EQ(m->get(0), (QVariantMap{{"id", "p1"}, {"name", "Ada"}, {"age", 36}}));
    EXPECT_TRUE(m->get(1).isEmpty());
    EXPECT_TRUE(m->get(-1).isEmpty());
}

TEST(RowListModel, InsertChangeRemoveSignalTheRowAndTheCount) {
    auto m = people();
    RowSignalRecorder journal(*m);
    QSignalSpy count(m.get(), &RowListModelBase::countChanged);
    // The append lands in an empty list, so it is journalled as "insert 0-0", just like the insert
    // at the front that follows.
    m->append({"p1", "Ada", 36});
    m->insert(0, {"p0", "Bo", 20});
    EXPECT_EQ(ids(*m), (QStringList{"p0", "p1"}));
    // Ada's row was 0 and is now 1, pushed down by the insert. The signal names the role whose
    // value differs; id and age are equal and stay out.
    m->change(1, {"p1", "Ada L.", 36});
    m->remove(0);
    EXPECT_EQ(journal.events, (QStringList{"insert 0-0", "insert 0-0", "change 1 name", "remove 0-0"}));
    // Append, insert and remove alter the count; the change in between does not, hence three and
    // not four.
    EXPECT_EQ(count.size(), 3);
    EXPECT_EQ(m->count(), 1);
}

TEST(RowListModel, AChangeThatChangesNoRoleSignalsNothing) {
    auto m = people();
    m->reset({{"p1", "Ada", 36}});
    RowSignalRecorder journal(*m);
    m->change(0, {"p1", "Ada", 36});
    EXPECT_TRUE(journal.events.isEmpty());
    m->change(0, {"p1", "Ada", 37});
    EXPECT_EQ(journal.events, (QStringList{"change 0 age"}));
}

TEST(RowListModel, SyncTurnsTheNewListIntoRowChanges) {
    struct Case {
        const char *name;
        QList<Person> before, after;
        QStringList events;
    };
    // Expected events depend on order. In "everything at once", a b c loses b at row 1 (a c),
    // gains d at 0 (d a c), has c moved from 2 to 1 (d c a), and then c's name changes at its new
    // row 1. "to empty" removes from the back, so the remaining row numbers stay valid. With
    // repeated keys the first "a" is kept and the second is removed.
    const QList<Case> cases = {
        {"append", {{"a", "A"}}, {{"a", "A"}, {"b", "B"}}, {"insert 1-1"}},
        {"insert in the middle", {{"a", "A"}, {"c", "C"}}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {"insert 1-1"}},
        {"remove", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "A"}, {"c", "C"}}, {"remove 1-1"}},
        {"change one role", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B2"}}, {"change 1 name"}},
        {"same list", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B"}}, {}},
        {"move to the front", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"c", "C"}, {"a", "A"}, {"b", "B"}},
         {"move 2>0"}},
        {"move and change", {{"a", "A"}, {"b", "B"}}, {{"b", "B2"}, {"a", "A"}}, {"move 1>0", "change 0 name"}},
        {"everything at once", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"d", "D"}, {"c", "C2"}, {"a", "A"}},
         {"remove 1-1", "insert 0-0", "move 2>1", "change 1 name"}},
        {"to empty", {{"a", "A"}, {"b", "B"}}, {}, {"remove 1-1", "remove 0-0"}},
        {"repeated keys", {{"a", "A"}, {"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B"}}, {"remove 1-1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = people();
        m->reset(c.before);
        RowSignalRecorder journal(*m);
        m->sync(c.after, key);
        EXPECT_EQ(journal.events, c.events);
        // The right signals alone are not enough: ids and names are also compared with the target
        // list, row by row.
        QStringList want;
        for (const Person &p : c.after) want << p.id;
        EXPECT_EQ(ids(*m), want);
        for (int i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(m->data(m->index(i), Qt::UserRole + 2).toString(), c.after[i].name);
    }
}

TEST(RowListModel, MapRowsReadTheirKeysByRoleName) {
    MapListModel m(mapRoles({"id", "title"}));
    // "extra" has no role, so get() leaves it out although the row holds it.
    m.reset({QVariantMap{{"id", "x"}, {"title", "Hello"}, {"extra", 1}}});
    EXPECT_EQ(m.get(0), (QVariantMap{{"id", "x"}, {"title", "Hello"}}));
    RowSignalRecorder journal(m);
    m.sync({QVariantMap{{"id", "x"}, {"title", "Hi"}}}, [](const QVariantMap &r) { return r.value("id").toString(); });
    EXPECT_EQ(journal.events, (QStringList{"change 0 title"}));
}

TEST(RowListModel, AssignSignalsOnlyTheRowsThatChanged) {
    struct Case {
        const char *name;
        bool keyed;
        QList<Person> before, after;
        QStringList events;
    };
    // Keyed rows are placed from the front: a b c to b c a moves b from 1 to 0 (b a c), then c
    // from 2 to 1, which takes two moves. By place, the tail is cut or added as one range, so one
    // row growing to three gives "insert 1-2", and an id is compared like the other roles: "a"
    // becoming "x" is a change of row 0, not a remove and an insert.
    const QList<Case> cases = {
        {"keyed: unchanged", true, {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B"}}, {}},
        {"keyed: insert", true, {{"a", "A"}, {"c", "C"}}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {"insert 1-1"}},
        {"keyed: remove", true, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "A"}, {"c", "C"}}, {"remove 1-1"}},
        {"keyed: move", true, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"b", "B"}, {"c", "C"}, {"a", "A"}},
         {"move 1>0", "move 2>1"}},
        {"keyed: change", true, {{"a", "A", 1}, {"b", "B", 2}}, {{"a", "A", 1}, {"b", "B", 3}}, {"change 1 age"}},
        {"keyed: from empty", true, {}, {{"a", "A"}, {"b", "B"}}, {"insert 0-0", "insert 1-1"}},
        {"by place: unchanged", false, {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B"}}, {}},
        {"by place: change", false, {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B2"}}, {"change 1 name"}},
        {"by place: longer", false, {{"a", "A"}}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {"insert 1-2"}},
        {"by place: shorter", false, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"x", "A"}}, {"remove 1-2", "change 0 id"}},
        {"by place: to empty", false, {{"a", "A"}, {"b", "B"}}, {}, {"remove 0-1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<RowListModel<Person>::Role> roles = {
            {"id", [](const Person &p) { return p.id; }},
            {"name", [](const Person &p) { return p.name; }},
            {"age", [](const Person &p) { return p.age; }},
        };
        auto m = c.keyed ? std::make_unique<RowListModel<Person>>(roles, key)
                         : std::make_unique<RowListModel<Person>>(roles);
        m->reset(c.before);
        RowSignalRecorder journal(*m);
        QSignalSpy count(m.get(), &RowListModelBase::countChanged);
        m->assign(c.after);
        EXPECT_EQ(journal.events, c.events);
        // No case here both inserts and removes, so countChanged must fire exactly when the two
        // sizes differ; a pure move or change leaves it silent.
        EXPECT_EQ(count.isEmpty(), c.before.size() == c.after.size());
        QStringList want;
        for (const Person &p : c.after) want << p.id;
        EXPECT_EQ(ids(*m), want);
        for (int i = 0; i < c.after.size(); ++i) EXPECT_EQ(m->get(i).value("age").toInt(), c.after[i].age);
    }
}

TEST(RowListModel, MapRowsAssignByTheirKey) {
    MapListModel m(mapRoles({"id", "title"}), mapKey("id"));
    m.assign({QVariantMap{{"id", "x"}, {"title", "X"}}, QVariantMap{{"id", "y"}, {"title", "Y"}}});
    RowSignalRecorder journal(m);
    // The row "y" is found again by its id, so it is moved first and its title change is then
    // reported at row 0, where it now stands.
    m.assign({QVariantMap{{"id", "y"}, {"title", "Y2"}}, QVariantMap{{"id", "x"}, {"title", "X"}}});
    EXPECT_EQ(journal.events, (QStringList{"move 1>0", "change 0 title"}));
}

} // namespace row_list_model_test
