// Search across all chats at 1,000,000 messages of about 300 characters: a
// common word, an uncommon one, a rare one and an absent one through the
// app's path (the search thread and its read connection, the caller's event
// loop running), the same queries as a plain scan on the caller's thread (the
// search before the index), and what the index costs: its share of the file
// and the insert time with and without it.
//
// The database is built once per run in CORVANELL_BENCH_DIR (default: the
// temporary folder); it needs about 2 GB. CORVANELL_BENCH_MESSAGES changes the
// count.
#include "core/storage/chat_database.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace corvanell;

namespace {

const QStringList kCommon = {
    "the", "and", "to", "of", "a", "in", "is", "for", "on", "that", "with", "this", "it", "you", "we", "be", "are",
    "as", "at", "can", "will", "from", "your", "have", "or", "by", "not", "our", "an", "all", "project", "meeting",
    "team", "report", "update", "today", "tomorrow", "week", "email", "draft", "review", "client", "budget", "plan",
    "launch", "schedule", "notes", "summary", "data", "design", "customer", "sales", "invoice", "calendar", "call",
    "question", "answer", "idea", "issue", "task", "deadline", "agenda", "status", "feedback", "document"};

// A vocabulary with a long tail: the common words above, then made-up words.
QStringList vocabulary() {
    QStringList words = kCommon;
    const char *syllables[] = {"ka", "lo", "mi", "ren", "to", "va", "shi", "der", "pol", "an", "bre", "quo", "zin", "fe",
                               "gur", "hal", "ix", "jem", "nor", "pe", "sul", "tev", "um", "wex", "yor"};
    QRandomGenerator rng(7);
    while (words.size() < 20'000) {
        QString w;
        const int n = 2 + int(rng.bounded(3));
        for (int i = 0; i < n; ++i) w += QLatin1String(syllables[rng.bounded(int(std::size(syllables)))]);
        words << w;
    }
    return words;
}

struct Corpus {
    QStringList words;
    std::vector<double> cumulative;  // Zipf weights
    QRandomGenerator rng{42};

    Corpus() : words(vocabulary()) {
        double sum = 0;
        for (int i = 0; i < words.size(); ++i) cumulative.push_back(sum += 1.0 / std::pow(i + 1, 1.05));
    }
    const QString &word() {
        const double r = rng.generateDouble() * cumulative.back();
        return words[int(std::lower_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin())];
    }
    // About 300 characters of words; every 50,000th message carries the rare word.
    QString message(int i) {
        QString text;
        while (text.size() < 300) {
            if (!text.isEmpty()) text += QLatin1Char(' ');
            text += word();
        }
        if (i % 50'000 == 25'000) text += QStringLiteral(" quixotically");
        return text;
    }
};

constexpr qint64 kStart = 1'600'000'000'000;

void exec(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql)) throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
}

// Inserts `count` messages in transactions of 10,000, as a bulk import would.
double bulkInsertUsPerMessage(const QString &connection, Corpus &corpus, int first, int count) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    q.prepare("INSERT INTO messages (id, session_id, agent_id, role, type, content, timestamp_ms) "
              "VALUES (?, ?, 'agent', ?, 'text', ?, ?)");
    QElapsedTimer t;
    t.start();
    for (int i = first; i < first + count; ++i) {
        if ((i - first) % 10'000 == 0) db.transaction();
        q.addBindValue(QStringLiteral("m%1").arg(i));
        q.addBindValue(QStringLiteral("s%1").arg(i % 200));
        q.addBindValue(i % 2 ? QStringLiteral("agent") : QStringLiteral("user"));
        q.addBindValue(corpus.message(i));
        q.addBindValue(kStart + qint64(i) * 1000);
        if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
        if ((i - first) % 10'000 == 9'999 || i == first + count - 1) db.commit();
    }
    return double(t.nsecsElapsed()) / 1000.0 / count;
}

QString openRaw(const QString &path) {
    const QString name = "bench-" + path;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    if (!db.open()) throw std::runtime_error("cannot open " + path.toStdString());
    return name;
}
void closeRaw(const QString &name) {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

// The per-message cost of the app's own append (one transaction each).
double appendUsPerMessage(ChatDatabase &db, Corpus &corpus, int first, int count) {
    QElapsedTimer t;
    t.start();
    for (int i = first; i < first + count; ++i) {
        Message m;
        m.id = QStringLiteral("a%1").arg(i);
        m.content = corpus.message(i);
        m.role = MessageRole::user;
        m.timestamp = QDateTime::fromMSecsSinceEpoch(kStart + qint64(i) * 1000);
        test::await(db.appendMessage(QStringLiteral("append"), m));
    }
    return double(t.nsecsElapsed()) / 1000.0 / count;
}

struct Fixture {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ChatDatabase> db;
    int messages = 0;
    double bulkIndexedUs = 0, bulkPlainUs = 0, appendIndexedUs = 0, appendPlainUs = 0, upgradeSeconds = 0;
    double tableMb = 0, indexMb = 0, timeIndexMb = 0, fileMb = 0;
};

std::unique_ptr<Fixture> &fixtureSlot() {
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture &fixture() {
    std::unique_ptr<Fixture> &f = fixtureSlot();
    if (f) return *f;
    f = std::make_unique<Fixture>();
    const QString base = qEnvironmentVariable("CORVANELL_BENCH_DIR", QDir::tempPath());
    f->dir = std::make_unique<QTemporaryDir>(base + "/chat-search-bench-XXXXXX");
    f->messages = qEnvironmentVariableIntValue("CORVANELL_BENCH_MESSAGES");
    if (f->messages <= 0) f->messages = 1'000'000;
    Corpus corpus;

    // Insert cost without the index: a version-4 file with the index taken out.
    {
        ChatDatabase plain(f->dir->filePath("plain.db"));
        test::await(plain.open());
        const QString raw = openRaw(plain.filePath());
        QSqlQuery q(QSqlDatabase::database(raw, false));
        for (const char *sql : {"DROP TRIGGER messages_fts_insert", "DROP TRIGGER messages_fts_delete",
                                "DROP TRIGGER messages_fts_update", "DROP TABLE messages_fts",
                                "DROP INDEX idx_messages_time"})
            exec(q, QString::fromLatin1(sql));
        q.finish();
        f->bulkPlainUs = bulkInsertUsPerMessage(raw, corpus, 0, 100'000);
        closeRaw(raw);
        f->appendPlainUs = appendUsPerMessage(plain, corpus, 0, 2'000);
        // The upgrade of a file of 100,000 messages (the index built in one go).
        test::await(plain.close());
        {
            const QString again = openRaw(plain.filePath());
            QSqlQuery v(QSqlDatabase::database(again, false));
            exec(v, "PRAGMA user_version = 3");
            v.finish();
            closeRaw(again);
        }
        ChatDatabase upgraded(plain.filePath());
        QElapsedTimer t;
        t.start();
        test::await(upgraded.open());
        f->upgradeSeconds = double(t.elapsed()) / 1000.0 * 10.0;  // scaled to 1,000,000
        test::await(upgraded.close());
        QFile::remove(plain.filePath());
        QFile::remove(plain.filePath() + "-wal");
        QFile::remove(plain.filePath() + "-shm");
    }

    f->db = std::make_unique<ChatDatabase>(f->dir->filePath("chat.db"));
    test::await(f->db->open());
    const QString raw = openRaw(f->db->filePath());
    const int bulk = f->messages;
    double total = 0;
    for (int at = 0; at < bulk; at += 100'000) total += bulkInsertUsPerMessage(raw, corpus, at, std::min(100'000, bulk - at)) * std::min(100'000, bulk - at);
    f->bulkIndexedUs = total / bulk;
    {
        QSqlQuery q(QSqlDatabase::database(raw, false));
        exec(q, "PRAGMA wal_checkpoint(TRUNCATE)");
        exec(q, "SELECT name, sum(pgsize) FROM dbstat GROUP BY name");
        while (q.next()) {
            const QString name = q.value(0).toString();
            const double mb = q.value(1).toDouble() / 1e6;
            if (name.startsWith("messages_fts")) f->indexMb += mb;
            else if (name == "idx_messages_time") f->timeIndexMb += mb;
            else if (name == "messages" || name.startsWith("sqlite_autoindex_messages") || name == "idx_messages_session_time")
                f->tableMb += mb;
        }
    }
    closeRaw(raw);
    f->appendIndexedUs = appendUsPerMessage(*f->db, corpus, bulk, 2'000);
    f->fileMb = QFileInfo(f->db->filePath()).size() / 1e6;
    return *f;
}

void report(benchmark::State &state, const Fixture &f) {
    state.counters["messages"] = f.messages;
    state.counters["table_MB"] = f.tableMb;
    state.counters["trigram_index_MB"] = f.indexMb;
    state.counters["time_index_MB"] = f.timeIndexMb;
    state.counters["file_MB"] = f.fileMb;
    state.counters["bulk_insert_us_indexed"] = f.bulkIndexedUs;
    state.counters["bulk_insert_us_plain"] = f.bulkPlainUs;
    state.counters["append_us_indexed"] = f.appendIndexedUs;
    state.counters["append_us_plain"] = f.appendPlainUs;
    state.counters["upgrade_s_per_1M_scaled_from_100k"] = f.upgradeSeconds;
}

// Ticks every millisecond on the caller's loop while it lives: the longest
// gap between ticks is the longest the caller was held up.
class StallMeter {
public:
    StallMeter() {
        m_gap.start();
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { note(); });
        m_ticker.start();
    }
    double longest() {
        note();
        return m_longest;
    }

private:
    void note() {
        m_longest = std::max(m_longest, double(m_gap.nsecsElapsed()) / 1e6);
        m_gap.restart();
    }
    QElapsedTimer m_gap;
    QTimer m_ticker;
    double m_longest = 0;
};

// Through the app's path, measured by a StallMeter on the caller's loop.
void searchThroughTheApp(benchmark::State &state, const QString &query) {
    Fixture &f = fixture();
    double worstGapMs = 0;
    int hits = 0;
    for (auto _ : state) {
        StallMeter meter;
        const auto result = test::await(f.db->searchMessages(query));
        hits = int(result.size());
        worstGapMs = std::max(worstGapMs, meter.longest());
    }
    state.counters["hits"] = hits;
    state.counters["caller_longest_stall_ms"] = worstGapMs;
    report(state, f);
}

// The search before the index: every row read with LIKE on the caller's thread.
void scanOnTheCallersThread(benchmark::State &state, const QString &query) {
    Fixture &f = fixture();
    const QString raw = openRaw(f.db->filePath());
    int hits = 0;
    for (auto _ : state) hits = int(searchChatMessages(QSqlDatabase::database(raw, false), query, false).size());
    state.counters["hits"] = hits;
    closeRaw(raw);
}

} // namespace

// The same measure of the caller's loop with no search at all, for reference
// (timer jitter of a loaded machine).
static void BM_IdleLoop(benchmark::State &state) {
    fixture();
    double worstGapMs = 0;
    for (auto _ : state) {
        StallMeter meter;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        worstGapMs = std::max(worstGapMs, meter.longest());
    }
    state.counters["caller_longest_stall_ms"] = worstGapMs;
}
BENCHMARK(BM_IdleLoop)->Name("ChatSearch.idle_loop_50ms")->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_Common(benchmark::State &s) { searchThroughTheApp(s, "project"); }
// A made-up word in about one message in 500: too rare for the newest rows alone.
static void BM_Uncommon(benchmark::State &s) { searchThroughTheApp(s, vocabulary()[2000]); }
static void BM_Rare(benchmark::State &s) { searchThroughTheApp(s, "quixotically"); }
static void BM_Absent(benchmark::State &s) { searchThroughTheApp(s, "zyzzogeton"); }
static void BM_TwoLetters(benchmark::State &s) { searchThroughTheApp(s, "qx"); }
static void BM_ScanCommon(benchmark::State &s) { scanOnTheCallersThread(s, "project"); }
static void BM_ScanRare(benchmark::State &s) { scanOnTheCallersThread(s, "quixotically"); }
static void BM_ScanAbsent(benchmark::State &s) { scanOnTheCallersThread(s, "zyzzogeton"); }

BENCHMARK(BM_Common)->Name("ChatSearch.indexed/common")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Uncommon)->Name("ChatSearch.indexed/uncommon")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Rare)->Name("ChatSearch.indexed/rare")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Absent)->Name("ChatSearch.indexed/absent")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TwoLetters)->Name("ChatSearch.indexed/two_letters_absent")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanCommon)->Name("ChatSearch.scan_on_caller/common")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanRare)->Name("ChatSearch.scan_on_caller/rare")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanAbsent)->Name("ChatSearch.scan_on_caller/absent")->Unit(benchmark::kMillisecond)->Iterations(3);

// Last: closes the database and removes its folder while Qt is still up.
static void BM_Cleanup(benchmark::State &state) {
    for (auto _ : state) {
        if (std::unique_ptr<Fixture> &f = fixtureSlot()) {
            test::await(f->db->close());
            f->db.reset();
            f.reset();
        }
    }
}
BENCHMARK(BM_Cleanup)->Name("ChatSearch.zz_cleanup")->Iterations(1);
