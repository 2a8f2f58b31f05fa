#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <stdexcept>

namespace corvanell::sql_query {

// Statements whose failure ends the work: each throws std::runtime_error with
// the driver's text.
[[noreturn]] inline void fail(const QSqlQuery &q) { throw std::runtime_error(q.lastError().text().toStdString()); }

inline void exec(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql)) fail(q);
}
inline void exec(QSqlQuery &q) {
    if (!q.exec()) fail(q);
}

} // namespace corvanell::sql_query
