// Listing the newest messages of an IMAP inbox on a real Dovecot over TLS
// (loopback): a new connection, TLS handshake, login, EXAMINE and a fetch of
// 3 × 5 messages per listing, then decoding. Two inbox sizes show that the
// cost does not grow with the mailbox.
#include "features/integrations/services/imap_mail_backend.h"

#include "core/platform/app_modules.h"
#include "support/dovecot_server.h"

#include <QDateTime>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace corvanell;

namespace {

// Google Benchmark may call a benchmark function several times while it settles on an iteration
// count. The static map keeps one server per message count, so those calls reuse the seeded
// mailbox instead of building it again.
test::DovecotServer *serverWith(int messages) {
    static std::map<int, std::unique_ptr<test::DovecotServer>> servers;
    // A reference into the map, so the server created below is stored there and outlives this
    // call; callers get a plain pointer they must not delete.
    auto &slot = servers[messages];
    if (!slot) {
        slot = std::make_unique<test::DovecotServer>();
        QList<test::DovecotServer::Message> seed;
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < messages; ++i) {
            // Messages are one minute apart, so a higher number is newer: with 100 messages,
            // number 99 is dated 01:39 UTC on 1 January.
            const QString date = start.addSecs(i * 60).toString(Qt::RFC2822Date);
            seed << test::DovecotServer::Message{
                test::DovecotServer::message(QStringLiteral("Sender %1 <s%1@example.com>").arg(i % 50),
                                             QStringLiteral("alice@example.com"),
                                             QStringLiteral("Message number %1").arg(i), date,
                                             QStringLiteral("Body of message %1. ").arg(i).repeated(40)),
                i % 3 == 0};
        }
        slot->seed(seed);
        if (!slot->start()) return nullptr;
    }
    return slot.get();
}

void BM_ImapListNewest(benchmark::State &state) {
    const int messages = int(state.range(0));
    test::DovecotServer *server = serverWith(messages);
    if (!server) {
        state.SkipWithError("dovecot did not start");
        return;
    }
    QString error;
    auto *module = appModuleInstance<ImapModule>(QString::fromLatin1(kImapModuleName), kImapModuleEntry,
                                                 kImapModuleVersion, &error);
    if (!module) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    ImapConnection connection;
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = server->tlsPort();
    connection.username = server->user();
    connection.password = server->password();
    connection.caFile = server->caFile();
    // Used only to decode the fetched messages; the connection above carries the login.
    ImapAccount account;
    account.id = QStringLiteral("bench");
    account.email = QStringLiteral("alice@example.com");
    // The first listing builds the server's index of a fresh maildir: not timed.
    if (!module->fetchNewest(connection, 15).error.isEmpty()) {
        state.SkipWithError("the first listing failed");
        return;
    }
    // Read once, so every iteration decodes against the same time.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        const ImapFetchResult fetched = module->fetchNewest(connection, 15);
        // Both inbox sizes hold more than 15 messages, so a complete listing has exactly 15; any
        // other count ends the run.
        if (!fetched.error.isEmpty() || fetched.messages.size() != 15) {
            state.SkipWithError(fetched.error.toStdString().c_str());
            return;
        }
        int unread = 0;
        // Decoding is part of the timed work. Summing a field of each result and handing the sum
        // to DoNotOptimize keeps the compiler from dropping it.
        for (const auto &m : fetched.messages) unread += ImapMailBackend::toGmailMessage(m, account, now).unread;
        benchmark::DoNotOptimize(unread);
    }
    state.counters["messages"] = messages;
}
// Each Arg reaches the function as range(0). Real time is used because a listing mostly waits on
// the server, which this thread's CPU time would leave out.
BENCHMARK(BM_ImapListNewest)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
