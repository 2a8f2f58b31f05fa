// Speed of the local stores: opening a large preferences file, JSON lists of
// 10,000 records, and the chat database's append and load.
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include "support/async.h"

#include <benchmark/benchmark.h>
#include <exception>
#include <optional>

using namespace corvanell;

namespace {
// The two conversions must agree on their keys. They also cross types for the time: toJson writes
// createdAt as a plain integer of milliseconds, and fromJson passes it through dateTimeFromJson
// and back to milliseconds.
struct Record {
    QString id;
    QString name;
    QString description;
    qint64 createdAt = 0;
    bool active = false;
    QStringList tags;
    // A missing or wrongly typed field raises no error: Qt's JSON getters then give an empty
    // string, false or an empty array.
    static Record fromJson(const QJsonObject &o) {
        Record r;
        r.id = o.value("id").toString();
        r.name = o.value("name").toString();
        r.description = o.value("description").toString();
        r.createdAt = dateTimeFromJson(o.value("createdAt")).toMSecsSinceEpoch();
        r.active = o.value("active").toBool();
        for (const auto &t : o.value("tags").toArray()) r.tags << t.toString();
        return r;
    }
    OrderedJson toJson() const {
        // Starting from an explicit array makes a record without tags write [] instead of null.
        OrderedJson tagsJson = OrderedJson::array();
        for (const auto &t : tags) tagsJson.push_back(t.toStdString());
        return OrderedJson{{"id", id.toStdString()},        {"name", name.toStdString()},
                           {"description", description.toStdString()}, {"createdAt", createdAt},
                           {"active", active},                {"tags", tagsJson}};
    }
};

// The fields depend on the index alone, so each run handles the same data. Record 3 is "rec-3",
// inactive, with createdAt 1,700,000,000,003.
QList<Record> makeRecords(int n) {
    QList<Record> out;
    for (int i = 0; i < n; ++i)
        out.append({QString("rec-%1").arg(i), QString("Record %1").arg(i),
                    QString("A somewhat longer description of record number %1.").arg(i), 1'700'000'000'000 + i, i % 2 == 0,
                    {"alpha", "beta"}});
    return out;
}

// Even indexes are user turns and odd ones agent turns. Timestamps rise by 1 ms per index, so
// sorting by time gives the order of appending.
Message makeMessage(int i) {
    Message m;
    m.id = QString("msg-%1").arg(i);
    m.content = QString("Message number %1: a typical chat turn of a sentence or two, nothing unusual.").arg(i);
    m.role = i % 2 ? MessageRole::agent : MessageRole::user;
    m.agentId = "agent-1";
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i);
    return m;
}
} // namespace

// Filling the file happens before the timed loop, so the figure covers constructing a store,
// initializing it, one read and destroying it.
static void BM_LocalStorageInitialize20MB(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.db");
    {
        // The inner scope destroys the seeding store before timing starts, so the measured stores
        // are the ones that open the finished file.
        LocalStorageService seed(path);
        test::await(seed.initialize());
        // 2048 values of 10,240 characters make 20,971,520 characters, the 20 MB in the
        // benchmark's name.
        const QString value(10 * 1024, QChar('x'));
        for (int i = 0; i < 2048; ++i) test::await(seed.setString(QString("repo.key%1.v1").arg(i), value));
    }
    for (auto _ : state) {
        LocalStorageService store(path);
        test::await(store.initialize());
        // The key is one of those seeded above. DoNotOptimize keeps the compiler from dropping the
        // read.
        benchmark::DoNotOptimize(store.getString("repo.key1.v1"));
    }
}
BENCHMARK(BM_LocalStorageInitialize20MB)->Name("LocalStorageService.initialize/20MB")->Unit(benchmark::kMillisecond);

static void BM_JsonStoreSaveList(benchmark::State &state) {
    QTemporaryDir dir;
    LocalStorageService storage(dir.filePath("p.db"));
    test::await(storage.initialize());
    JsonStore store(storage);
    // Built ahead of the loop so that making the records is not timed; turning them into JSON
    // through toJson is part of the save.
    const auto records = makeRecords(10'000);
    for (auto _ : state) test::await(store.saveList("repo.records.v1", records, &Record::toJson));
}
BENCHMARK(BM_JsonStoreSaveList)->Name("JsonStore.saveList/10000")->Unit(benchmark::kMillisecond);

static void BM_JsonStoreLoadList(benchmark::State &state) {
    QTemporaryDir dir;
    LocalStorageService storage(dir.filePath("p.db"));
    test::await(storage.initialize());
    JsonStore store(storage);
    test::await(store.saveList("repo.records.v1", makeRecords(10'000), &Record::toJson));
    for (auto _ : state) {
        auto list = store.loadList("repo.records.v1", &Record::fromJson);
        // SkipWithError marks the run as failed, so a load that loses records cannot pass for a
        // fast one.
        if (list.size() != 10'000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_JsonStoreLoadList)->Name("JsonStore.loadList/10000")->Unit(benchmark::kMillisecond);

static void BM_ChatDatabaseAppend100k(benchmark::State &state) {
    for (auto _ : state) {
        // Each pass appends to a new, empty database. Opening and closing it stay outside the
        // measured time.
        state.PauseTiming();
        QTemporaryDir dir;
        ChatDatabase db(dir.filePath("chat.db"));
        test::await(db.open());
        state.ResumeTiming();
        // Each append is awaited before the next begins, so this measures appends one after
        // another, not a batch. The remainder spreads them over 50 sessions of 2,000 messages:
        // message 123 goes to "session-23".
        for (int i = 0; i < 100'000; ++i) test::await(db.appendMessage(QString("session-%1").arg(i % 50), makeMessage(i)));
        state.PauseTiming();
        test::await(db.close());
        state.ResumeTiming();
    }
    // Lets the report show messages per second beside the time of a whole pass.
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_ChatDatabaseAppend100k)->Name("ChatDatabase.appendMessage/100000")->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ChatDatabaseLoad10k(benchmark::State &state) {
    QTemporaryDir dir;
    ChatDatabase db(dir.filePath("chat.db"));
    test::await(db.open());
    for (int i = 0; i < 10'000; ++i) test::await(db.appendMessage("big-session", makeMessage(i)));
    // Another 20,000 messages in a second session make the load pick its 10,000 out of 30,000
    // instead of reading the whole database.
    for (int i = 10'000; i < 30'000; ++i) test::await(db.appendMessage("other", makeMessage(i)));
    for (auto _ : state) {
        auto list = test::await(db.loadMessages("big-session"));
        if (list.size() != 10'000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ChatDatabaseLoad10k)->Name("ChatDatabase.loadMessages/10000")->Unit(benchmark::kMillisecond);
