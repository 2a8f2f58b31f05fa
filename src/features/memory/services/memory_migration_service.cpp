/*
 * Copies local memory entries into agents' identity facts, and separately submits chat messages to
 * the session index. A run resolves each entry to its target agents, posts the pairs not yet
 * recorded and stores the record after each success; the completion flag is set when no entry
 * failed. The flag, the record and m_running together allow runs to be requested repeatedly.
 * Backfilling consults none of them, so repeating it submits the same messages again.
 */
#include "features/memory/services/memory_migration_service.h"

#include "core/utils/logger.h"
#include "features/memory/memory_log.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {

const AppLogger &memoryMigrationServiceLog() {
    static const AppLogger logger(lcMemory, "MemoryMigration");
    return logger;
}

// The newline keeps pairs apart: "a" with "bc" and "ab" with "c" would otherwise both give "abc".
// This holds as long as ids contain no newline.
QString pairKey(const QString &entryId, const QString &agentId) { return entryId + QLatin1Char('\n') + agentId; }

} // namespace

QSet<QString> MemoryMigrationService::written() const {
    QSet<QString> out;
    const auto text = m_storage->getString(kWrittenKey);
    if (!text) return out;
    // Text that is not a JSON array yields an empty array here, so every pair then counts as not
    // yet written.
    for (const auto &v : QJsonDocument::fromJson(text->toUtf8()).array())
        if (v.isString()) out.insert(v.toString());
    return out;
}

QCoro::Task<> MemoryMigrationService::remember(QSet<QString> pairs) {
    QStringList list(pairs.begin(), pairs.end());
    // A set has no fixed order; sorting makes the same pairs give the same stored text.
    list.sort();
    co_await m_storage->setString(kWrittenKey,
                                 QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<MigrationResult> MemoryMigrationService::runIfNeeded(QList<Agent> agents, QList<MemoryEntry> entries) {
    // One run at a time: a later request waits for the run under way, then
    // decides afresh (it finds the flag set after a complete run).
    while (m_running) co_await qCoro(this, &MemoryMigrationService::runFinished);
    // Nothing suspends between the loop's last check and this line, so when several waiters wake,
    // the first takes the turn and the others wait again.
    m_running = true;
    // The destructor runs on every way out, an exception included, so waiters are not left
    // hanging. It clears the flag before signalling, because a waiter checks the flag as soon as
    // it wakes.
    struct Done {
        MemoryMigrationService *self;
        ~Done() {
            self->m_running = false;
            Q_EMIT self->runFinished();
        }
    } done{this};
    co_return co_await run(std::move(agents), std::move(entries));
}

QCoro::Task<MigrationResult> MemoryMigrationService::run(QList<Agent> agents, QList<MemoryEntry> entries) {
    if (isComplete()) co_return MigrationResult{MigrationOutcome::alreadyDone, 0, 0};
    // This check has to come before the loop: without agents each entry would look like an orphan,
    // count as migrated and let the migration be marked complete.
    if (agents.isEmpty()) {
        memoryMigrationServiceLog().info(QStringLiteral("Deferring migration — no agents loaded yet."));
        co_return MigrationResult{MigrationOutcome::deferred, 0, 0};
    }
    if (entries.isEmpty()) {
        memoryMigrationServiceLog().info(QStringLiteral("No local memories to migrate; marking complete."));
        co_await m_storage->setBool(kCompleteKey, true);
        co_return MigrationResult{MigrationOutcome::completed, 0, 0};
    }
    QSet<QString> done = written();
    int migrated = 0;
    int failed = 0;
    for (const MemoryEntry &entry : entries) {
        QStringList targets;
        // With agents A and B, a "system" entry gets both as targets, while an entry of A gets
        // just A.
        for (const Agent &a : agents)
            if (entry.agentId == QLatin1String("system") || a.id == entry.agentId) targets << a.id;
        if (targets.isEmpty()) {
            memoryMigrationServiceLog().warning(QStringLiteral("Skipping orphan memory %1 (agent %2 no longer exists).")
                              .arg(entry.id, entry.agentId));
            // An orphan counts as migrated, since counting it as failed would keep the migration
            // from ever completing.
            ++migrated;
            continue;
        }
        bool ok = true;
        for (const QString &target : targets) {
            const QString key = pairKey(entry.id, target);
            if (done.contains(key)) continue;  // written by an earlier run
            const AddFactResult r = co_await m_identity->addFact(target, entry.content);
            if (r.success) {
                done.insert(key);
                // Stored after each success rather than at the end, so an interrupted run keeps
                // what it has already recorded.
                co_await remember(done);
            } else {
                // The remaining targets are still tried. If one of three targets fails, the entry
                // counts as one failure, and the next run posts just the missing pair.
                ok = false;
                memoryMigrationServiceLog().warning(QStringLiteral("Migration write failed for %1 → %2: %3")
                                  .arg(entry.id, target, r.error.value_or(QStringLiteral("unknown error"))));
            }
        }
        ok ? ++migrated : ++failed;
    }
    if (failed > 0) {
        memoryMigrationServiceLog().warning(QStringLiteral("Migration partial: %1 ok, %2 failed. Will retry next launch.")
                          .arg(migrated)
                          .arg(failed));
        co_return MigrationResult{MigrationOutcome::partialFailure, migrated, failed};
    }
    co_await m_storage->setBool(kCompleteKey, true);
    memoryMigrationServiceLog().info(QStringLiteral("Migration complete: %1 rows written.").arg(migrated));
    co_return MigrationResult{MigrationOutcome::completed, migrated, 0};
}

QCoro::Task<BackfillResult> MemoryMigrationService::backfillTurns(QString agentId, QList<Message> messages) {
    BackfillResult result;
    if (messages.isEmpty()) co_return result;
    result.total = int(messages.size());
    for (const Message &m : messages) {
        // The length is taken after trimming, in UTF-16 units: "thanks" (6) is skipped, "thank
        // you" (9) is sent.
        const bool eligible = !m.isTyping && m.type == MessageType::text &&
                              (m.role == MessageRole::user || m.role == MessageRole::agent) &&
                              m.content.trimmed().size() >= 8;
        if (!eligible) {
            ++result.skipped;
            continue;
        }
        const QString role = m.role == MessageRole::user ? QStringLiteral("user") : QStringLiteral("agent");
        const bool posted = co_await m_sessions->indexTurn(agentId, m.content, role, m.timestamp, m.id);
        // Each message lands in exactly one counter, so submitted, skipped and failed add up to
        // total.
        posted ? ++result.submitted : ++result.failed;
    }
    memoryMigrationServiceLog().info(QStringLiteral("Backfill complete for %1: submitted=%2, skipped=%3, failed=%4, total=%5.")
                   .arg(agentId)
                   .arg(result.submitted)
                   .arg(result.skipped)
                   .arg(result.failed)
                   .arg(result.total));
    co_return result;
}

const Provider<MemoryMigrationService> memoryMigrationServiceProvider{"memoryMigrationService", [](Ref &ref) {
    ref.read(identityMemoryServiceProvider);  // rebuilt with them
    ref.read(sessionSearchServiceProvider);
    ref.read(localStorageProvider);
    return std::make_unique<MemoryMigrationService>(ref.container().hold(identityMemoryServiceProvider),
                                                    ref.container().hold(sessionSearchServiceProvider),
                                                    ref.container().hold(localStorageProvider));
}};

} // namespace corvanell
