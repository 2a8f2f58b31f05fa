/*
 * Runs a JSON store and its reading helpers against a real preferences database in a temporary
 * home. The fixture opens the storage, tests write raw text or encoded records under a key, and
 * the store's loads, saves and wipe are then judged by their results, by the stored text and by
 * the captured log lines. Loads are expected to be lenient: bad data gives an empty or partial
 * result plus a log line, not an exception. The closing tests call the date and enum readers
 * directly and need no storage.
 */
#include "core/storage/json_store.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace json_store_test {

using namespace corvanell;

namespace {
// The sample record. Decoding throws when id is not text, which is how the tests produce a
// malformed record, while a missing n quietly becomes 0, so {"id":"a"} decodes to {"a", 0}.
struct Rec {
    QString id;
    qint64 n = 0;
    static Rec fromJson(const QJsonObject &o) {
        if (!o.value("id").isString()) throw std::invalid_argument("id is not text");
        return {o.value("id").toString(), o.value("n").toInteger()};
    }
    // Writes n before id on purpose: that is not alphabetical order, so a saved text starting with
    // "n" shows that the encoder's own order was kept.
    OrderedJson toJson() const { return OrderedJson{{"n", n}, {"id", id.toStdString()}}; }
    // The same record as a QJsonObject, which sorts its keys, so tests using this encoder compare
    // decoded records and not the stored text.
    QJsonObject toQJson() const { return {{"id", id}, {"n", n}}; }
    bool operator==(const Rec &) const = default;
};

// Members are built in declaration order, so storage must stay above store, which is constructed
// from it.
class JsonStoreTest : public test::TempHomeTest {
protected:
    // The storage throws std::logic_error when used before initialize, so this has to finish
    // before a test body touches either member.
    void SetUp() override { test::await(storage.initialize()); }
    // A failed ASSERT here leaves only this helper; the calling test records the failure and
    // carries on.
    void put(const QString &key, const QString &text) { ASSERT_TRUE(test::await(storage.setString(key, text))); }
    LocalStorageService storage;
    JsonStore store{storage};
    const QString key = "repo.things.v1";
};

// Adds the level and tag prefix that captured warning lines carry, so expectations list just the
// messages.
QStringList warn(const QStringList &lines) {
    QStringList out;
    for (const auto &l : lines) out << "[WARN] [JsonStore] " + l;
    return out;
}
} // namespace

TEST_F(JsonStoreTest, LoadListIsLenient) {
    struct Case {
        const char *name;
        std::optional<QString> stored;
        QList<Rec> expected;
        QStringList warnings;
        QString error;  // the one error line, if any
    };
    // Damage is contained at the smallest level possible. In [a, 7, b] only the 7 is dropped, with
    // one warning, and a record whose decoder throws is skipped with the exception text in the
    // warning. Text that does not parse loses the whole list and logs an error instead. "[],[]"
    // belongs there too, because content after the first complete value makes the text invalid.
    const QList<Case> cases = {
        {"missing key", std::nullopt, {}, {}, {}},
        {"empty text", QString(""), {}, {}, {}},
        {"null", QString("null"), {}, warn({"loadList: expected List for repo.things.v1, got Null"}), {}},
        {"object", QString(R"({"id":"a"})"), {}, warn({"loadList: expected List for repo.things.v1, got Map"}), {}},
        {"number", QString("3"), {}, warn({"loadList: expected List for repo.things.v1, got int"}), {}},
        {"number among objects", QString(R"([{"id":"a","n":1},7,{"id":"b","n":2}])"), {{"a", 1}, {"b", 2}},
         warn({"loadList: skipping non-map element in repo.things.v1"}), {}},
        {"middle record fails", QString(R"([{"id":"a"},{"id":5},{"id":"c"}])"), {{"a", 0}, {"c", 0}},
         warn({"loadList: skipping malformed record in repo.things.v1: id is not text"}), {}},
        {"malformed text", QString("[{"), {}, {}, "[ERROR] [JsonStore] loadList failed for repo.things.v1"},
        {"two values", QString("[],[]"), {}, {}, "[ERROR] [JsonStore] loadList failed for repo.things.v1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one key, so the missing-key case removes it explicitly instead of
        // relying on running first.
        if (c.stored) put(key, *c.stored); else test::await(storage.remove(key));
        // Capturing starts after the write, so only lines logged by the load are compared.
        test::LogCapture logs;
        EXPECT_EQ(store.loadList(key, &Rec::fromJson), c.expected);
        QStringList expectedLines = c.warnings;
        if (!c.error.isEmpty()) expectedLines << c.error;
        EXPECT_EQ(logs.lines(), expectedLines);
        // The parser's wording is not pinned down; the error entry must merely carry some detail.
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(logs.entries().back().error.isEmpty());
        }
    }
}

TEST_F(JsonStoreTest, LoadObjectAndStringMapAreLenient) {
    test::LogCapture logs;
    // A missing key and an empty text both count as nothing stored, so neither may log; one
    // capture covers these three loads.
    EXPECT_EQ(store.loadObject(key, &Rec::fromJson), std::nullopt);
    put(key, "");
    EXPECT_EQ(store.loadObject(key, &Rec::fromJson), std::nullopt);
    EXPECT_EQ(store.loadStringMap(key, &Rec::fromJson).size(), 0);
    EXPECT_TRUE(logs.lines().isEmpty());

    put(key, "[1]");
    EXPECT_EQ(store.loadObject(key, &Rec::fromJson), std::nullopt);
    EXPECT_EQ(logs.lines(), warn({"loadObject: expected Map for repo.things.v1, got List"}));
    logs.clear();
    put(key, R"({"id":1})");
    EXPECT_EQ(store.loadObject(key, &Rec::fromJson), std::nullopt);
    // A single object has no smaller part to skip, so a throwing decoder makes the whole load fail
    // as an error, with the exception text kept in the entry's error field.
    EXPECT_EQ(logs.lines(), QStringList{"[ERROR] [JsonStore] loadObject failed for repo.things.v1"});
    EXPECT_EQ(logs.entries()[0].error, "id is not text");
    logs.clear();

    put(key, "[]");
    EXPECT_TRUE(store.loadStringMap(key, &Rec::fromJson).isEmpty());
    EXPECT_EQ(logs.lines(), warn({"loadStringMap: expected Map for repo.things.v1"}));
    logs.clear();
    // The keys are deliberately unsorted. The warnings are expected for "gone" before "bad", the
    // order in the text, whereas a reader walking sorted keys would report "bad" first. The good
    // entries z and a survive around them.
    put(key, R"({"z":{"id":"z","n":1},"gone":null,"bad":{"id":2},"a":{"id":"a","n":2}})");
    const auto map = store.loadStringMap(key, &Rec::fromJson);
    EXPECT_EQ(map, (QMap<QString, Rec>{{"z", {"z", 1}}, {"a", {"a", 2}}}));
    EXPECT_EQ(logs.lines(), warn({"loadStringMap: skipping bad entry gone: expected Map, got Null",
                                  "loadStringMap: skipping bad entry bad: id is not text"}));
    logs.clear();
    put(key, "{");
    EXPECT_TRUE(store.loadStringMap(key, &Rec::fromJson).isEmpty());
    EXPECT_EQ(logs.lines(), QStringList{"[ERROR] [JsonStore] loadStringMap failed for repo.things.v1"});
}

TEST_F(JsonStoreTest, SavesRoundTripAndKeepEncoderOrder) {
    const QList<Rec> items = {{"a", 1}, {"b", 2}};
    test::await(store.saveList(key, items, &Rec::toJson));
    EXPECT_EQ(storage.getString(key), QString(R"([{"n":1,"id":"a"},{"n":2,"id":"b"}])"));
    EXPECT_EQ(store.loadList(key, &Rec::fromJson), items);
    // A second encoder type: the save also accepts a callable returning QJsonObject.
    test::await(store.saveList(key, items, [](const Rec &r) { return r.toQJson(); }));
    EXPECT_EQ(store.loadList(key, &Rec::fromJson), items);

    test::await(store.saveObject("repo.workspace.v1", Rec{"w", 3}, &Rec::toJson));
    EXPECT_EQ(storage.getString("repo.workspace.v1"), QString(R"({"n":3,"id":"w"})"));
    EXPECT_EQ(store.loadObject("repo.workspace.v1", &Rec::fromJson), (Rec{"w", 3}));

    test::await(store.saveStringMap("notifier.integration_status.v1", QMap<QString, Rec>{{"x", {"x", 1}}}, &Rec::toJson));
    EXPECT_EQ(storage.getString("notifier.integration_status.v1"), QString(R"({"x":{"n":1,"id":"x"}})"));

    // A throwing encoder is logged and the stored value stays.
    test::LogCapture logs;
    // The awaits must complete normally although the encoders throw. The list and object saves
    // target the key that already holds items, so the load at the end would reveal a partial or
    // emptied write.
    test::await(store.saveList(key, items, [](const Rec &) -> OrderedJson { throw std::runtime_error("no"); }));
    test::await(store.saveObject(key, Rec{}, [](const Rec &) -> QJsonObject { throw std::runtime_error("no"); }));
    test::await(store.saveStringMap(key, QMap<QString, Rec>{{"k", {}}},
                                    [](const Rec &) -> OrderedJson { throw std::runtime_error("no"); }));
    EXPECT_EQ(logs.lines(), (QStringList{"[ERROR] [JsonStore] saveList failed for repo.things.v1",
                                         "[ERROR] [JsonStore] saveObject failed for repo.things.v1",
                                         "[ERROR] [JsonStore] saveStringMap failed for repo.things.v1"}));
    EXPECT_EQ(store.loadList(key, &Rec::fromJson), items);
}

// The preferences store refuses a write (here through a trigger in the real
// database file): each save logs its failure and the stored value stays.
TEST_F(JsonStoreTest, RefusedWritesAreLogged) {
    const QList<Rec> items = {{"a", 1}};
    test::await(store.saveList(key, items, &Rec::toJson));
    {
        // The inner block ends the lifetime of the connection and query objects before
        // removeDatabase, since Qt complains and breaks remaining queries if a connection is
        // removed while in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "refuse");
        db.setDatabaseName(storage.filePath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Created only after the first save, so that list is in the table already; from here each
        // insert into preferences aborts.
        ASSERT_TRUE(q.exec("CREATE TRIGGER refuse BEFORE INSERT ON preferences "
                           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
        db.close();
    }
    QSqlDatabase::removeDatabase("refuse");

    test::LogCapture logs;
    test::await(store.saveList(key, QList<Rec>{{"b", 2}}, &Rec::toJson));
    test::await(store.saveObject("repo.workspace.v1", Rec{"w", 3}, &Rec::toJson));
    test::await(store.saveStringMap("notifier.integration_status.v1", QMap<QString, Rec>{{"x", {"x", 1}}}, &Rec::toJson));
    // Other components may log about the refused write as well, so only the store's own error
    // lines are kept.
    QStringList jsonStoreLines;
    for (const auto &line : logs.lines())
        if (line.startsWith("[ERROR] [JsonStore]")) jsonStoreLines << line;
    EXPECT_EQ(jsonStoreLines, (QStringList{"[ERROR] [JsonStore] saveList failed for repo.things.v1",
                                           "[ERROR] [JsonStore] saveObject failed for repo.workspace.v1",
                                           "[ERROR] [JsonStore] saveStringMap failed for notifier.integration_status.v1"}));
    // The refused list {"b", 2} must not be visible to reads either, and the object key, which
    // never held a value, must still read as absent.
    EXPECT_EQ(store.loadList(key, &Rec::fromJson), items);
    EXPECT_EQ(store.loadObject("repo.workspace.v1", &Rec::fromJson), std::nullopt);
}

TEST_F(JsonStoreTest, FlagsAndTheWipe) {
    EXPECT_FALSE(store.hasFlag("repo.teams.seeded.v1"));
    test::await(store.setFlag("repo.teams.seeded.v1"));
    EXPECT_TRUE(store.hasFlag("repo.teams.seeded.v1"));
    test::await(store.remove("repo.teams.seeded.v1"));
    EXPECT_FALSE(store.hasFlag("repo.teams.seeded.v1"));

    // Pins the size of the wipe list, so adding or dropping a key fails here until the number is
    // changed deliberately.
    ASSERT_EQ(JsonStore::wipeKeys().size(), 24);
    // Each listed key gets a value first; otherwise finding it absent after the wipe would prove
    // nothing.
    for (const auto &k : JsonStore::wipeKeys()) put(k, "[]");
    put("user_name", "Ada");
    ASSERT_TRUE(test::await(storage.setBool("onboarding_complete", true)));
    // This key shares the "repo." prefix with wiped data yet must survive, so the wipe cannot
    // simply match by prefix.
    put("repo.agent_groups.v1", "[]");
    put("auth.last_user_id.v1", "u1");
    test::await(store.wipeAllPersistedData());
    for (const auto &k : JsonStore::wipeKeys()) EXPECT_EQ(storage.getString(k), std::nullopt) << k.toStdString();
    EXPECT_EQ(storage.getString("user_name"), QString("Ada"));
    EXPECT_EQ(storage.getBool("onboarding_complete"), true);
    EXPECT_EQ(storage.getString("repo.agent_groups.v1"), QString("[]"));
    EXPECT_EQ(storage.getString("auth.last_user_id.v1"), QString("u1"));
    // The wipe lasts across a restart.
    LocalStorageService reopened(storage.filePath());
    // A second service over the same file loads its own state, so these answers do not come from
    // the first one's memory.
    test::await(reopened.initialize());
    EXPECT_EQ(reopened.getString("repo.agents.v1"), std::nullopt);
    EXPECT_EQ(reopened.getString("user_name"), QString("Ada"));
}

TEST(JsonReadersTest, DateHelpers) {
    const auto now = QDateTime::currentDateTime();
    // Allows a minute either way, because the helper reads the clock itself slightly later than
    // this test does.
    auto isNow = [&](const QDateTime &t) { return std::llabs(t.msecsTo(now)) < 60'000; };

    // Whole numbers are milliseconds since the epoch, returned in local time. Text ending in Z
    // stays UTC, and a bare date means local midnight.
    EXPECT_EQ(dateTimeFromJson(QJsonValue(0)), QDateTime::fromMSecsSinceEpoch(0));
    EXPECT_EQ(dateTimeFromJson(QJsonValue(0)).timeSpec(), Qt::LocalTime);
    EXPECT_EQ(dateTimeFromJson(QJsonValue(qint64(1'700'000'000'123))).toMSecsSinceEpoch(), 1'700'000'000'123);
    const auto utc = dateTimeFromJson(QJsonValue("2026-03-01T10:20:30.5Z"));
    EXPECT_EQ(utc, QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30, 500), QTimeZone::utc()));
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(dateTimeFromJson(QJsonValue("2026-03-01")), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    // Values that give no date fall back to the current time, including the fraction 1.5, null and
    // undefined.
    for (const QJsonValue &v : {QJsonValue("not a date"), QJsonValue(1.5), QJsonValue(), QJsonValue(QJsonValue::Undefined),
                                QJsonValue(true), QJsonValue(QJsonObject{})})
        EXPECT_TRUE(isNow(dateTimeFromJson(v))) << jsonTypeName(v).toStdString();
    // Qt folds a whole floating-point number into an integer: 2.0 is 2 ms.
    EXPECT_EQ(dateTimeFromJson(QJsonValue(2.0)).toMSecsSinceEpoch(), 2);
    // The limit itself is accepted and one millisecond beyond it throws, rather than falling back
    // to now. The nullable reader throws past the negative limit too.
    EXPECT_NO_THROW(dateTimeFromJson(QJsonValue(qint64(8'640'000'000'000'000))));
    EXPECT_THROW(dateTimeFromJson(QJsonValue(qint64(8'640'000'000'000'001))), std::out_of_range);
    EXPECT_THROW(dateTimeFromJsonNullable(QJsonValue(qint64(-8'640'000'000'000'001))), std::out_of_range);

    EXPECT_EQ(dateTimeFromJsonNullable(QJsonValue(5)), QDateTime::fromMSecsSinceEpoch(5));
    EXPECT_EQ(dateTimeFromJsonNullable(QJsonValue("2026-03-01T10:20:30Z")),
              QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30), QTimeZone::utc()));
    // Where the plain reader would answer with the current time, the nullable one gives nullopt.
    for (const QJsonValue &v : {QJsonValue("not a date"), QJsonValue(1.5), QJsonValue(), QJsonValue(false)})
        EXPECT_EQ(dateTimeFromJsonNullable(v), std::nullopt) << jsonTypeName(v).toStdString();
}

namespace {
enum class Colour { red, green, blue };
constexpr std::array<EnumName<Colour>, 3> colourNames{{{Colour::red, u"red"}, {Colour::green, u"green"}, {Colour::blue, u"blue"}}};
// A table of names alone: the position stands for the enumerator's value, so "green" at index 1 is
// Colour::green and the order must follow the enum.
constexpr std::array<QStringView, 3> colourList{u"red", u"green", u"blue"};
} // namespace

TEST(JsonReadersTest, EnumFromName) {
    struct Case {
        QJsonValue name;
        Colour expected;
    };
    // Matching is exact: different case, a leading space, empty text, a number or null all yield
    // the fallback passed by the caller.
    const QList<Case> cases = {
        {"green", Colour::green}, {"blue", Colour::blue},   {"Green", Colour::red}, {"GREEN", Colour::red},
        {1, Colour::red},         {QJsonValue(), Colour::red}, {"", Colour::red},    {" green", Colour::red},
    };
    for (const auto &c : cases) {
        // Both table forms must agree on each input.
        EXPECT_EQ(enumFromName(colourNames, c.name, Colour::red), c.expected) << c.name.toString().toStdString();
        EXPECT_EQ(enumFromName(colourList, c.name, Colour::red), c.expected) << c.name.toString().toStdString();
    }
    EXPECT_EQ(enumName(colourNames, Colour::blue), "blue");
}

} // namespace json_store_test
