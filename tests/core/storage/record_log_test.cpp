#include "core/storage/chat_database.h"
#include "core/storage/record_log.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <QSqlDatabase>
#include <future>
#include <gtest/gtest.h>

namespace record_log_test {

using namespace corvanell;

namespace {

QStringList usageRows(RecordLog &log) {
    QStringList out;
    for (const QByteArray &row :
         test::await(log.run([](QSqlDatabase &db) { return RecordLog::read(db, QStringLiteral("usage_records")); })))
        out << QString::fromUtf8(row);
    return out;
}

void appendUsage(RecordLog &log, const QByteArray &record) {
    log.write([record](QSqlDatabase &db) { RecordLog::append(db, QStringLiteral("usage_records"), {record}); });
}

// A user's records still waiting on the log's thread when the next user's
// sign-in wipes the chat database are dropped: they never reach the next
// user. What the log is handed after the wipe is kept.
TEST(RecordLogWipe, WritesQueuedBeforeAWipeNeverLandAfterIt) {
    test::TempHome home;
    const QString path = home.path() + QStringLiteral("/data/corvanell_chat.db");
    RecordLog log(path);
    appendUsage(log, R"({"agentId":"written-before"})");
    ASSERT_EQ(usageRows(log).size(), 1);

    // The log's thread is busy (a long read, say) while more records queue.
    std::promise<void> release;
    auto busy = log.run([held = release.get_future().share()](QSqlDatabase &) {
        held.wait();
        return true;
    });
    appendUsage(log, R"({"agentId":"previous-user"})");

    ChatDatabase chat(path);
    test::await(chat.open());
    ASSERT_TRUE(test::await(chat.wipeForUserSwitch()));
    release.set_value();
    EXPECT_TRUE(test::await(std::move(busy)));
    appendUsage(log, R"({"agentId":"next-user"})");

    EXPECT_EQ(usageRows(log), QStringList{R"({"agentId":"next-user"})"});
    chat.closeNow();
}

} // namespace

} // namespace record_log_test
