/*
 * Turns table requests into SQL for one signed-in user and answers in JSON. handle resolves the
 * table and the user, then branches by method: reads and deletes take their WHERE from filters,
 * whose first clause pins the row owner, while writes check the owner of each row in the body.
 * Column names from the request are checked against TableSchema before they enter the SQL text,
 * and values are bound to placeholders, so clauses and values must be appended in the same order.
 * The parsing helpers return nullopt and fill the caller's HttpResponse on bad input, and the
 * caller returns that at once.
 */
#include "localbackend/rest_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace corvanell::localbackend {

namespace {

// Query names that steer a request instead of filtering by column. A new control parameter has to
// be added here, or filters takes it for a column and answers 400.
const QStringList reservedParams{"select", "order", "limit", "offset", "on_conflict", "columns"};

// Adds the quotes without escaping any inside the name, so callers pass names that come from the
// schema or have passed hasColumn.
QString quoted(const QString &column) { return QLatin1Char('"') + column + QLatin1Char('"'); }

HttpResponse unknownColumn(const TableSchema &table, const QString &column) {
    return HttpResponse::error(400, QStringLiteral("undefined_column"),
                               QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
}

// An empty resolution means a plain insert, where an existing key makes upsert answer 409.
struct Prefer {
    QString resolution;  // "", "merge-duplicates", "ignore-duplicates"
    bool representation = false;
};

// Splits the header at commas and matches each trimmed item exactly, case included. Unknown items
// are ignored, and if both resolutions appear the later one wins: "return=representation,
// resolution=merge-duplicates" sets both fields.
Prefer parsePrefer(const QByteArray &header) {
    Prefer p;
    for (const QByteArray &raw : header.split(',')) {
        const QByteArray item = raw.trimmed();
        if (item == "resolution=merge-duplicates") p.resolution = QStringLiteral("merge-duplicates");
        else if (item == "resolution=ignore-duplicates") p.resolution = QStringLiteral("ignore-duplicates");
        else if (item == "return=representation") p.representation = true;
    }
    return p;
}

// Wraps the stored text in brackets before parsing, so that a bare scalar such as 5 is read as the
// one-element array [5] and unwrapped again. SQL NULL and text that doesn't parse both come back
// as JSON null.
QJsonValue payloadValue(const QVariant &stored) {
    if (stored.isNull()) return QJsonValue::Null;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + stored.toString().toUtf8() + "]");
    return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
}

// The inverse of payloadValue: QJsonDocument writes only arrays and objects, so the value is put
// in an array and the outer brackets are cut off. The string "a" becomes ["a"] and then "a" with
// its quotes. The cut of one character at each end relies on the compact format, which adds no
// whitespace.
QString payloadText(const QJsonValue &value) {
    QJsonArray wrapper{value};
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace

RestApi::RestApi(BackendContext &context) : m_ctx(context) {}

// The table is looked up before the token, so an unknown table gives 404 even to a caller who
// isn't signed in. The user id passed on to the method handlers comes from the token's "sub"
// claim, not from the query or body.
HttpResponse RestApi::handle(const HttpRequest &request, const QString &tableName) {
    const TableSchema *table = TableSchema::find(tableName);
    if (!table)
        return HttpResponse::error(404, QStringLiteral("undefined_table"),
                                   QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));
    HttpResponse failure;
    const auto claims = m_ctx.requireUser(request, &failure);
    if (!claims) return failure;
    const QString userId = claims->value("sub").toString();
    if (request.method == "GET") return select(request, *table, userId);
    if (request.method == "POST") return upsert(request, *table, userId);
    if (request.method == "DELETE") return remove(request, *table, userId);
    return HttpResponse::error(405, QStringLiteral("method_not_allowed"),
                               QStringLiteral("The local backend supports GET, POST (upsert) and DELETE on tables"));
}

// Expands the select parameter into column names in order of first mention, with a missing or
// empty one meaning "*". Repeats are dropped: for a table with columns a and b, "b,*" gives b, a.
// The result serves both as the SELECT list and as the names that rows gives to the values, so its
// order must be kept.
std::optional<QStringList> RestApi::selectedColumns(const HttpRequest &request, const TableSchema &table,
                                                    HttpResponse *failure) const {
    QString spec = request.queryValue(QStringLiteral("select")).trimmed();
    if (spec.isEmpty()) spec = QStringLiteral("*");
    QStringList out;
    for (const QString &raw : spec.split(QLatin1Char(','))) {
        const QString column = raw.trimmed();
        if (column == QLatin1String("*")) {
            for (const QString &c : table.allColumns())
                if (!out.contains(c)) out << c;
        } else if (table.hasColumn(column)) {
            if (!out.contains(column)) out << column;
        } else {
            *failure = unknownColumn(table, column);
            return std::nullopt;
        }
    }
    return out;
}

// Builds the WHERE clauses and their bound values side by side, one value per clause. count leaves
// out the owner clause, which lets remove tell a request with no filter of its own from one that
// has some.
std::optional<RestApi::Filters> RestApi::filters(const HttpRequest &request, const TableSchema &table,
                                                 const QString &userId, HttpResponse *failure) const {
    Filters f;
    // The owner restriction comes first and is always there, whatever the
    // caller's own filters say.
    f.clauses << QStringLiteral("\"user_id\" = ?");
    f.values << userId;
    for (const auto &[name, value] : request.query) {
        if (reservedParams.contains(name)) continue;
        if (!table.hasColumn(name)) {
            *failure = unknownColumn(table, name);
            return std::nullopt;
        }
        if (!value.startsWith(QLatin1String("eq."))) {
            *failure = HttpResponse::error(400, QStringLiteral("unsupported_operator"),
                                           QStringLiteral("Only eq filters are supported (got \"%1\")").arg(value.section(QLatin1Char('.'), 0, 0)));
            return std::nullopt;
        }
        if (name == QLatin1String("payload")) {
            *failure = HttpResponse::error(400, QStringLiteral("unsupported_operator"),
                                           QStringLiteral("The payload column cannot be filtered"));
            return std::nullopt;
        }
        f.clauses << quoted(name) + QStringLiteral(" = ?");
        // Only the leading "eq." is cut, so dots in the value survive: "eq.a.b" compares with
        // "a.b". The same column given twice adds two clauses, and both must hold.
        f.values << value.mid(3);
        ++f.count;
    }
    return f;
}

// Translates terms of the form column.direction.nulls, where the last two parts are optional.
// "a.desc" becomes "a" DESC NULLS FIRST, followed by the rowid term. With no order parameter the
// rowid term stands alone, so there is always an ORDER BY.
std::optional<QString> RestApi::orderBy(const HttpRequest &request, const TableSchema &table,
                                        HttpResponse *failure) const {
    const QString spec = request.queryValue(QStringLiteral("order")).trimmed();
    QStringList terms;
    if (!spec.isEmpty()) {
        for (const QString &raw : spec.split(QLatin1Char(','))) {
            const QStringList parts = raw.trimmed().split(QLatin1Char('.'));
            const QString &column = parts[0];
            if (!table.hasColumn(column)) {
                *failure = unknownColumn(table, column);
                return std::nullopt;
            }
            bool desc = false;
            QString nulls;
            // A column takes at most two modifiers. They are accepted in either order, and one
            // unknown word rejects the whole request.
            bool ok = parts.size() <= 3;
            for (qsizetype i = 1; ok && i < parts.size(); ++i) {
                const QString &p = parts[i];
                if (p == QLatin1String("asc")) desc = false;
                else if (p == QLatin1String("desc")) desc = true;
                else if (p == QLatin1String("nullsfirst")) nulls = QStringLiteral(" NULLS FIRST");
                else if (p == QLatin1String("nullslast")) nulls = QStringLiteral(" NULLS LAST");
                else ok = false;
            }
            if (!ok) {
                *failure = HttpResponse::error(400, QStringLiteral("parse_error"),
                                               QStringLiteral("failed to parse order (%1)").arg(raw.trimmed()));
                return std::nullopt;
            }
            // Without an explicit choice nulls sort as the larger value:
            // last going up, first going down.
            if (nulls.isEmpty()) nulls = desc ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
            terms << quoted(column) + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + nulls;
        }
    }
    // Rows that tie on the requested columns fall back to rowid, which keeps limit and offset
    // pages from repeating or skipping rows while the data stays the same. It needs tables that
    // have a rowid, so not SQLite's WITHOUT ROWID kind.
    terms << QStringLiteral("rowid ASC");
    return QStringLiteral(" ORDER BY ") + terms.join(QLatin1String(", "));
}

// Reads values by position, so the query must have selected exactly these columns in this order.
// The payload column is returned as parsed JSON, and every other value as a string or null.
QJsonArray RestApi::rows(QSqlQuery &query, const QStringList &columns) const {
    QJsonArray out;
    while (query.next()) {
        QJsonObject row;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = query.value(i);
            if (columns[i] == QLatin1String("payload")) row.insert(columns[i], payloadValue(v));
            else row.insert(columns[i], v.isNull() ? QJsonValue() : QJsonValue(v.toString()));
        }
        out.append(row);
    }
    return out;
}

HttpResponse RestApi::select(const HttpRequest &request, const TableSchema &table, const QString &userId) {
    HttpResponse failure;
    const auto columns = selectedColumns(request, table, &failure);
    if (!columns) return failure;
    const auto where = filters(request, table, userId, &failure);
    if (!where) return failure;
    const auto order = orderBy(request, table, &failure);
    if (!order) return failure;
    QStringList quotedColumns;
    for (const QString &c : *columns) quotedColumns << quoted(c);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3%4")
                      .arg(quotedColumns.join(QLatin1String(", ")), quoted(table.name),
                           where->clauses.join(QLatin1String(" AND ")), *order);
    QVariantList values = where->values;
    // Binds limit before offset, after the filter values, to match the order in which their
    // placeholders are added to the SQL below. An empty parameter is skipped here and must be
    // skipped there too, or values and placeholders no longer line up.
    for (const char *name : {"limit", "offset"}) {
        const QString text = request.queryValue(QString::fromLatin1(name));
        if (text.isEmpty()) continue;
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (!ok || n < 0)
            return HttpResponse::error(400, QStringLiteral("parse_error"),
                                       QStringLiteral("%1 must be a non-negative integer").arg(QLatin1String(name)));
        values << n;
    }
    // SQLite accepts OFFSET only after a LIMIT, and -1 means no bound. So offset=20 alone gives
    // LIMIT -1 OFFSET ? with 20 bound, while limit=10 with offset=20 binds 10 and then 20.
    if (request.hasQuery(QStringLiteral("limit")) && !request.queryValue(QStringLiteral("limit")).isEmpty())
        sql += QStringLiteral(" LIMIT ?");
    else if (request.hasQuery(QStringLiteral("offset")) && !request.queryValue(QStringLiteral("offset")).isEmpty())
        sql += QStringLiteral(" LIMIT -1");
    if (request.hasQuery(QStringLiteral("offset")) && !request.queryValue(QStringLiteral("offset")).isEmpty())
        sql += QStringLiteral(" OFFSET ?");
    QSqlQuery q;
    if (!m_ctx.exec(q, sql, values)) return storeFailure();
    return HttpResponse::json(200, rows(q, *columns));
}

// Works in three phases: validate the parameters and every row, write all rows in one transaction,
// then read them back if the caller asked for a representation. A failure while writing rolls back
// the whole batch.
HttpResponse RestApi::upsert(const HttpRequest &request, const TableSchema &table, const QString &userId) {
    HttpResponse failure;
    // The columns are used only for the reply, but checking them first lets a bad select fail
    // before anything is written.
    const auto columns = selectedColumns(request, table, &failure);
    if (!columns) return failure;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    QJsonArray items;
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) items.append(doc.object());
    else if (parseError.error == QJsonParseError::NoError && doc.isArray()) items = doc.array();
    else
        return HttpResponse::error(400, QStringLiteral("invalid_json"), QStringLiteral("Empty or invalid json"));

    const Prefer prefer = parsePrefer(request.header("prefer"));
    if (request.hasQuery(QStringLiteral("on_conflict"))) {
        // Compared as sets, so the order of names, repeats and surrounding spaces don't matter,
        // but a part of the key or an extra column is refused.
        QSet<QString> wanted;
        for (const QString &c : request.queryValue(QStringLiteral("on_conflict")).split(QLatin1Char(',')))
            wanted.insert(c.trimmed());
        const QSet<QString> key(table.keyColumns.begin(), table.keyColumns.end());
        if (wanted != key)
            return HttpResponse::error(400, QStringLiteral("invalid_column_reference"),
                                       QStringLiteral("on_conflict must name the table's whole key"));
    }

    // Check every row before writing any.
    struct Row {
        // columns and values run in parallel, while key holds the key values in the order of
        // table.keyColumns, which is the order of the placeholders in keyClauses.
        QStringList columns;
        QVariantList values;
        QVariantList key;
    };
    QList<Row> toWrite;
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            return HttpResponse::error(400, QStringLiteral("invalid_json"), QStringLiteral("Each row must be a JSON object"));
        QJsonObject object = item.toObject();
        // A row without an owner is given to the caller, so clients may leave user_id out.
        if (!object.contains("user_id")) object.insert("user_id", userId);
        Row row;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString column = it.key();
            if (!table.hasColumn(column))
                return HttpResponse::error(400, QStringLiteral("undefined_column"),
                                           QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                               .arg(column, table.name));
            const QJsonValue value = it.value();
            // Skipping it also keeps the column from being listed twice in the INSERT, since the
            // write loop adds updated_at to every row.
            if (column == QLatin1String("updated_at")) continue;  // always the server's time
            // toString gives an empty string for anything but a JSON string, so a null or numeric
            // user_id is also refused here with 403, before the null and type checks below.
            if (column == QLatin1String("user_id") && value.toString() != userId)
                return HttpResponse::error(403, QStringLiteral("insufficient_privilege"),
                                           QStringLiteral("new row violates row-level security policy for table \"%1\"")
                                               .arg(table.name));
            if (column == QLatin1String("payload")) {
                row.columns << column;
                // A JSON null is stored as SQL NULL, not as the text "null"; payloadValue turns it
                // back into null on reading.
                row.values << (value.isNull() ? QVariant() : QVariant(payloadText(value)));
                continue;
            }
            // An empty string in a key column counts as missing, so it can't serve as an
            // identifier. created_at may be left out but not sent as null; other columns accept
            // null.
            if (value.isNull() || (table.isKey(column) && value.isString() && value.toString().isEmpty())) {
                if (table.isKey(column) || column == QLatin1String("created_at"))
                    return HttpResponse::error(400, QStringLiteral("not_null_violation"),
                                               QStringLiteral("null value in column \"%1\" of relation \"%2\" violates "
                                                              "not-null constraint")
                                                   .arg(column, table.name));
                row.columns << column;
                row.values << QVariant();
                continue;
            }
            if (!value.isString())
                return HttpResponse::error(400, QStringLiteral("invalid_text_representation"),
                                           QStringLiteral("column \"%1\" of relation \"%2\" takes text").arg(column, table.name));
            QString text = value.toString();
            if (column == QLatin1String("created_at")) {
                const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
                if (!t.isValid())
                    return HttpResponse::error(400, QStringLiteral("invalid_datetime_format"),
                                               QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"")
                                                   .arg(text));
                // Client times are brought to UTC in one fixed-width form, so that sorting them as
                // text sorts them by time. For example 2024-01-02T03:04:05+02:00 is stored as
                // 2024-01-02T01:04:05.000000+00:00. A time without an offset is read as local time
                // first.
                text = t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000+00:00"));
            }
            row.columns << column;
            row.values << text;
        }
        // The loop above checks only the columns that were sent, so a key column left out
        // altogether is caught here.
        for (const QString &k : table.keyColumns) {
            const qsizetype i = row.columns.indexOf(k);
            if (i < 0)
                return HttpResponse::error(400, QStringLiteral("not_null_violation"),
                                           QStringLiteral("null value in column \"%1\" of relation \"%2\" violates "
                                                          "not-null constraint")
                                               .arg(k, table.name));
            row.key << row.values[i];
        }
        toWrite << row;
    }

    QSqlDatabase db = QSqlDatabase::database(m_ctx.connectionName, false);
    db.transaction();
    QStringList keyClauses;
    for (const QString &k : table.keyColumns) keyClauses << quoted(k) + QStringLiteral(" = ?");
    QStringList keyList;
    for (const QString &k : table.keyColumns) keyList << quoted(k);
    QList<QVariantList> writtenKeys;
    for (const Row &row : toWrite) {
        QSqlQuery q;
        // A plain insert looks for the key first, to answer a duplicate with 409 instead of a
        // general store failure. Earlier rows of the batch are already visible inside the
        // transaction, so a key repeated within one body is caught as well.
        if (prefer.resolution.isEmpty()) {
            if (!m_ctx.exec(q, QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(quoted(table.name), keyClauses.join(" AND ")),
                            row.key)) {
                db.rollback();
                return storeFailure();
            }
            if (q.next()) {
                db.rollback();
                return HttpResponse::error(409, QStringLiteral("unique_violation"),
                                           QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"")
                                               .arg(table.name));
            }
        }
        // One stamp per row, so a new row without a given created_at starts with created_at equal
        // to updated_at.
        const QString stamp = m_ctx.timestamp();
        QStringList cols;
        for (const QString &c : row.columns) cols << quoted(c);
        QVariantList values = row.values;
        const bool givenCreated = row.columns.contains(QLatin1String("created_at"));
        if (!givenCreated) {
            cols << quoted(QStringLiteral("created_at"));
            values << stamp;
        }
        cols << quoted(QStringLiteral("updated_at"));
        values << stamp;
        QStringList marks;
        for (qsizetype i = 0; i < values.size(); ++i) marks << QStringLiteral("?");
        QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoted(table.name), cols.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        if (prefer.resolution == QLatin1String("ignore-duplicates")) {
            sql += QStringLiteral(" ON CONFLICT (%1) DO NOTHING").arg(keyList.join(QLatin1String(", ")));
        } else if (prefer.resolution == QLatin1String("merge-duplicates")) {
            // Only the columns sent by the client are overwritten, so the rest keep their stored
            // values. In particular the filled-in created_at isn't in row.columns, and an existing
            // row keeps its creation time unless the client sent one. updated_at is always set,
            // which also keeps the SET list from being empty when a row holds nothing but its key.
            QStringList sets;
            for (const QString &c : row.columns)
                if (!table.isKey(c)) sets << quoted(c) + QStringLiteral(" = excluded.") + quoted(c);
            sets << QStringLiteral("\"updated_at\" = excluded.\"updated_at\"");
            sql += QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
                       .arg(keyList.join(QLatin1String(", ")), sets.join(QLatin1String(", ")));
        }
        if (!m_ctx.exec(q, sql, values)) {
            db.rollback();
            return storeFailure();
        }
        writtenKeys << row.key;
    }
    if (!db.commit()) {
        db.rollback();
        return storeFailure();
    }
    if (!prefer.representation) return HttpResponse::empty(201);

    QStringList quotedColumns;
    for (const QString &c : *columns) quotedColumns << quoted(c);
    QJsonArray out;
    // Reading back by key returns what the table now holds, including the server's times and
    // columns the client didn't send, in the order of the request's rows.
    for (const QVariantList &key : writtenKeys) {
        QSqlQuery q;
        if (!m_ctx.exec(q, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                               .arg(quotedColumns.join(QLatin1String(", ")), quoted(table.name), keyClauses.join(" AND ")),
                        key))
            return storeFailure();
        for (const QJsonValue &r : rows(q, *columns)) out.append(r);
    }
    return HttpResponse::json(201, out);
}

// Deletes the caller's rows that match the filters. The same condition and values serve the
// optional SELECT and the DELETE, so the returned rows are picked by the same rule as the deleted
// ones.
HttpResponse RestApi::remove(const HttpRequest &request, const TableSchema &table, const QString &userId) {
    HttpResponse failure;
    const auto where = filters(request, table, userId, &failure);
    if (!where) return failure;
    // The owner clause alone would match all of the user's rows in the table, so a request without
    // a filter of its own is refused.
    if (where->count == 0)
        return HttpResponse::error(400, QStringLiteral("missing_filter"), QStringLiteral("DELETE requires a WHERE clause"));
    const QString condition = where->clauses.join(QLatin1String(" AND "));
    const Prefer prefer = parsePrefer(request.header("prefer"));
    QJsonArray deleted;
    // The rows must be read before the DELETE, as they can't be selected afterwards. A filter that
    // matches nothing is no error: the reply is an empty array with 200, or 204 without a
    // representation.
    if (prefer.representation) {
        const auto columns = selectedColumns(request, table, &failure);
        if (!columns) return failure;
        QStringList quotedColumns;
        for (const QString &c : *columns) quotedColumns << quoted(c);
        QSqlQuery q;
        if (!m_ctx.exec(q, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                               .arg(quotedColumns.join(QLatin1String(", ")), quoted(table.name), condition),
                        where->values))
            return storeFailure();
        deleted = rows(q, *columns);
    }
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(table.name), condition), where->values))
        return storeFailure();
    return prefer.representation ? HttpResponse::json(200, deleted) : HttpResponse::empty(204);
}

} // namespace corvanell::localbackend
