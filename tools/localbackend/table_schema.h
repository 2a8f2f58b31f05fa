#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvanell::localbackend {

// One mirrored table: its writable columns, its key and its SQL. Every
// table also has the text columns "created_at" and "updated_at", and its
// key begins with "user_id", the owner of the row.
struct TableSchema {
    QString name;
    QStringList dataColumns;  // writable columns, "payload" among them when the table has one
    QStringList keyColumns;   // primary key

    QStringList allColumns() const;  // dataColumns + created_at, updated_at
    bool hasColumn(const QString &column) const;
    bool isKey(const QString &column) const { return keyColumns.contains(column); }
    QString createSql() const;

    static const QList<TableSchema> &all();
    static const TableSchema *find(const QString &name);
};

} // namespace corvanell::localbackend
