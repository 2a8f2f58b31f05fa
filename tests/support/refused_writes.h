#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace corvanell::test {

// Makes the preferences file at `path` refuse every write of `key` (of any
// key when `key` is empty), as a full disk or an I/O error would: the store
// then answers the write with false. `allowWrites` lifts it again. Each
// returns whether it took effect.
inline bool changeRefusal(const QString &path, const QString &statement) {
    const QString connection = QStringLiteral("refused-writes");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            done = q.exec(statement);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

inline bool refuseWrites(const QString &path, const QString &key = {}) {
    const QString when = key.isEmpty() ? QString() : QStringLiteral("WHEN new.key = '") + key + QStringLiteral("' ");
    return changeRefusal(path, QStringLiteral("CREATE TRIGGER refused_writes BEFORE INSERT ON preferences ") + when +
                                   QStringLiteral("BEGIN SELECT RAISE(ABORT, 'refused'); END"));
}

inline bool allowWrites(const QString &path) {
    return changeRefusal(path, QStringLiteral("DROP TRIGGER refused_writes"));
}

} // namespace corvanell::test
