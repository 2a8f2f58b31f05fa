#include "core/storage/sqlite_journal.h"

#include "core/utils/logger.h"

#include <QSqlError>
#include <QString>

namespace corvanell {

void truncateJournal(QSqlQuery &query, const AppLogger &log, const char *what) {
    if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
        log.warning(QStringLiteral("%1: journal checkpoint failed: %2")
                        .arg(QString::fromUtf8(what), query.lastError().text()));
        return;
    }
    // One row: busy (1 when a reader kept it from finishing), log frames, checkpointed frames.
    if (query.next() && query.value(0).toInt() != 0)
        log.warning(QStringLiteral("%1: journal checkpoint could not finish (a reader is open)")
                        .arg(QString::fromUtf8(what)));
    query.finish();
}

} // namespace corvanell
