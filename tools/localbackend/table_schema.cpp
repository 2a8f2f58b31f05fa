/*
 * Holds the fixed list of tables and builds each one's CREATE statement from its column lists. The
 * same lists answer column and key lookups, so a column added to an entry shows up in both. The
 * two timestamp columns are appended here and never listed in an entry.
 */
#include "localbackend/table_schema.h"

namespace corvanell::localbackend {

QStringList TableSchema::allColumns() const {
    return dataColumns + QStringList{QStringLiteral("created_at"), QStringLiteral("updated_at")};
}

bool TableSchema::hasColumn(const QString &column) const { return allColumns().contains(column); }

QString TableSchema::createSql() const {
    QStringList defs;
    // Key columns refuse NULL; other data columns accept it. Names are quoted but not escaped, so
    // they must contain no double quote.
    for (const QString &c : dataColumns)
        defs << QStringLiteral("\"%1\" TEXT%2").arg(c, isKey(c) ? QStringLiteral(" NOT NULL") : QString());
    defs << QStringLiteral("\"created_at\" TEXT NOT NULL") << QStringLiteral("\"updated_at\" TEXT NOT NULL");
    QStringList keys;
    for (const QString &k : keyColumns) keys << QLatin1Char('"') + k + QLatin1Char('"');
    defs << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QLatin1String(", ")));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2)").arg(name, defs.join(QLatin1String(", ")));
}

const QList<TableSchema> &TableSchema::all() {
    // Built once, on first use, and const afterwards, so pointers into it stay valid.
    static const QList<TableSchema> tables = [] {
        const QStringList byId{"user_id", "id"};
        QList<TableSchema> t;
        for (const char *name : {"agents", "teams", "organisations"})
            t.append({QString::fromLatin1(name), {"user_id", "id", "name", "payload"}, byId});
        for (const char *name : {"custom_agent_roles", "custom_personas", "mcp_servers", "agent_skills"})
            t.append({QString::fromLatin1(name), {"user_id", "id", "display_name", "payload"}, byId});
        t.append({"agent_connections", {"user_id", "id", "source_id", "target_id", "payload"}, byId});
        t.append({"agent_self_notes", {"user_id", "agent_id", "payload"}, {"user_id", "agent_id"}});
        // Every column is in the key, so a grant is just the row's existence.
        t.append({"agent_skill_grants", {"user_id", "agent_id", "skill_id"}, {"user_id", "agent_id", "skill_id"}});
        return t;
    }();
    return tables;
}

const TableSchema *TableSchema::find(const QString &name) {
    // Matching is exact and case-sensitive; an unknown name gives nullptr.
    for (const TableSchema &t : all())
        if (t.name == name) return &t;
    return nullptr;
}

} // namespace corvanell::localbackend
