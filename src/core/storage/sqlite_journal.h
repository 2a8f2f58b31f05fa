#pragma once

#include <QSqlQuery>

namespace corvanell {

class AppLogger;

// Folds a WAL database's journal into the file and empties it ("PRAGMA
// wal_checkpoint(TRUNCATE)"), so that rows just deleted are no longer
// readable from the "-wal" file. A checkpoint that another connection's open
// read keeps from finishing is logged as a warning; the next one finishes it.
void truncateJournal(QSqlQuery &query, const AppLogger &log, const char *what);

} // namespace corvanell
