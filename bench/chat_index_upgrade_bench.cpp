// The first start after the search-index upgrade, at 100,000 messages of
// about 300 characters (CORVANELL_BENCH_MESSAGES changes the count): a
// version-3 chat database opened as start-up opens it, the UI thread's stalls
// (bench/ui_stall_meter.h) from the open until the index is complete, how
// long the open keeps the caller (the window waits for it), how long the
// background build takes, the first search after the start and warm ones
// while the index fills, and warm searches once it is complete. For
// comparison, the same index made in one step on the caller's thread, as
// the upgrade did before the window could show.
//
// The version-3 file is made once per run in CORVANELL_BENCH_DIR (default:
// the temporary folder) and copied for each iteration.
#include "core/storage/chat_database.h"
#include "support/async.h"
#include "ui_stall_meter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace corvanell;
using corvanell::bench::UiStallMeter;
using corvanell::bench::UiStallTally;

namespace {

int messageCount() {
    const int n = qEnvironmentVariableIntValue("CORVANELL_BENCH_MESSAGES");
    return n > 0 ? n : 100'000;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

void run(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql)) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

// A connection of the benchmark's own, closed with the object.
struct Raw {
    QString name = QUuid::createUuid().toString();
    explicit Raw(const QString &path) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (!db.open()) qFatal("cannot open %s", qPrintable(path));
    }
    ~Raw() {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
};

// The version-3 file the upgrade starts from.
struct Source {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;

    Source() {
        const QString base = qEnvironmentVariable("CORVANELL_BENCH_DIR", QDir::tempPath());
        dir = std::make_unique<QTemporaryDir>(base + "/corvanell-index-upgrade-XXXXXX");
        path = dir->filePath("v3.db");
        Raw raw(path);
        QSqlQuery q(raw.db());
        run(q, "PRAGMA journal_mode=WAL");
        run(q, "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, agent_id TEXT, role TEXT NOT "
               "NULL, type TEXT NOT NULL, content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, is_typing INTEGER "
               "NOT NULL DEFAULT 0, delegation_target_agent_id TEXT, tool_name TEXT, tool_input TEXT, tool_output "
               "TEXT, tool_is_error INTEGER NOT NULL DEFAULT 0)");
        run(q, "CREATE INDEX idx_messages_session_time ON messages(session_id, timestamp_ms)");
        run(q, "CREATE TABLE pending_turns (id INTEGER PRIMARY KEY AUTOINCREMENT, agent_id TEXT NOT NULL, role TEXT "
               "NOT NULL, content TEXT NOT NULL, turn_id TEXT, timestamp_ms INTEGER NOT NULL, enqueued_at_ms INTEGER "
               "NOT NULL, attempts INTEGER NOT NULL DEFAULT 0)");
        run(q, "PRAGMA user_version = 3");
        const char *words[] = {"the",    "project", "meeting", "report", "budget", "client", "draft",   "review",
                               "launch", "notes",   "design",  "sales",  "invoice", "agenda", "feedback", "summary"};
        QRandomGenerator rng(3);
        raw.db().transaction();
        q.prepare("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES (?, ?, ?, 'text', ?, ?)");
        for (int i = 0; i < messageCount(); ++i) {
            QString text;
            while (text.size() < 300) {
                if (!text.isEmpty()) text += ' ';
                text += words[rng.bounded(int(std::size(words)))];
                text += QString::number(rng.bounded(5000));
            }
            if (i % 25'000 == 12'345) text += " quixotically";
            q.addBindValue(QStringLiteral("m%1").arg(i));
            q.addBindValue(QStringLiteral("s%1").arg(i % 40));
            q.addBindValue(i % 2 ? "user" : "agent");
            q.addBindValue(text);
            q.addBindValue(qint64(1'700'000'000'000) + qint64(i) * 1000);
            if (!q.exec()) qFatal("insert: %s", qPrintable(q.lastError().text()));
        }
        raw.db().commit();
        run(q, "PRAGMA wal_checkpoint(TRUNCATE)");
    }

    // A fresh copy of the file.
    QString copy(const QTemporaryDir &into) const {
        const QString to = into.filePath("corvanell_chat.db");
        QFile::remove(to);
        if (!QFile::copy(path, to)) qFatal("cannot copy the source file");
        return to;
    }
};

Source &source() {
    static Source s;
    return s;
}

// Start-up's open of an upgraded file, until the index is complete.
void BM_FirstStartAfterUpgrade(benchmark::State &state) {
    Source &src = source();
    std::vector<double> opens, builds, firstSearches, warmDuring, warmAfter;
    UiStallTally stalls;
    bool found = true;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = src.copy(dir);
        state.ResumeTiming();

        UiStallMeter meter;
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        auto db = std::make_unique<ChatDatabase>(path);
        meter.measure([&] { test::await(db->open()); });  // the window waits for this
        opens.push_back(msSince(sinceOpen));

        // The first search after the start, while the index fills: a scan.
        QElapsedTimer t;
        t.start();
        found = found && test::await(db->searchMessages("quixotically")).size() == qsizetype(messageCount() / 25'000);
        firstSearches.push_back(msSince(t));
        for (int i = 0; i < 3 && !db->hasSearchIndex(); ++i) {
            t.restart();
            test::await(db->searchMessages("budget4711"));
            warmDuring.push_back(msSince(t));
        }
        waitAsleepUntil([&] { return db->hasSearchIndex(); }, 600'000);
        builds.push_back(msSince(sinceOpen));
        meter.stop();
        stalls.add(meter);
        for (int i = 0; i < 5; ++i) {
            t.restart();
            found = found && !test::await(db->searchMessages("quixotically")).isEmpty();
            warmAfter.push_back(msSince(t));
        }

        state.PauseTiming();
        db->closeNow();
        db.reset();
        state.ResumeTiming();
    }
    if (!found) state.SkipWithError("a search missed its messages");
    state.counters["messages"] = messageCount();
    stalls.report(state);
    state.counters["median_open_ms"] = median(opens);
    state.counters["median_until_indexed_ms"] = median(builds);
    state.counters["median_first_search_ms"] = median(firstSearches);
    state.counters["median_search_while_indexing_ms"] = median(warmDuring);
    state.counters["median_search_indexed_ms"] = median(warmAfter);
}

// The upgrade as one step on the caller's thread (how it ran before the
// window could show): the index, its triggers and the time index, filled at once.
void BM_OneStepUpgradeOnCaller(benchmark::State &state) {
    Source &src = source();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = src.copy(dir);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        {
            Raw raw(path);
            QSqlQuery q(raw.db());
            raw.db().transaction();
            run(q, "CREATE INDEX IF NOT EXISTS idx_messages_time ON messages(timestamp_ms)");
            run(q, "CREATE VIRTUAL TABLE messages_fts USING fts5(content, content='messages', content_rowid='rowid', "
                   "tokenize='trigram', detail=none)");
            run(q, "INSERT INTO messages_fts(messages_fts) VALUES ('rebuild')");
            raw.db().commit();
        }
        times.push_back(msSince(t));
    }
    state.counters["messages"] = messageCount();
    state.counters["median_blocked_ms"] = median(times);
}

} // namespace

BENCHMARK(BM_FirstStartAfterUpgrade)->Name("ChatIndexUpgrade.firstStart")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OneStepUpgradeOnCaller)->Name("ChatIndexUpgrade.oneStepOnCaller")->Unit(benchmark::kMillisecond)->Iterations(3);
