#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <stdexcept>

namespace corvanell {

// Runs `steps` in one transaction of `db`, committed when they return and
// rolled back when they (or the commit) throw; what they threw goes on.
template <class Fn>
void inTransaction(QSqlDatabase &db, Fn steps) {
    if (!db.transaction()) throw std::runtime_error(db.lastError().text().toStdString());
    try {
        steps();
        if (!db.commit()) throw std::runtime_error(db.lastError().text().toStdString());
    } catch (...) {  // rolled back, then rethrown
        db.rollback();
        throw;
    }
}

} // namespace corvanell
