#pragma once

#include "localbackend/backend_context.h"
#include "localbackend/http_message.h"
#include "localbackend/table_schema.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace corvanell::localbackend {

// The table endpoints under /rest/v1/<table>: select with equality
// filters and order, upsert and delete. Every statement is restricted to
// the rows whose user_id is the caller's own.
class RestApi {
public:
    explicit RestApi(BackendContext &context);

    HttpResponse handle(const HttpRequest &request, const QString &tableName);

private:
    struct Filters {
        QStringList clauses;   // "\"col\" = ?"
        QVariantList values;
        int count = 0;         // filters the caller gave
    };

    HttpResponse select(const HttpRequest &request, const TableSchema &table, const QString &userId);
    HttpResponse upsert(const HttpRequest &request, const TableSchema &table, const QString &userId);
    HttpResponse remove(const HttpRequest &request, const TableSchema &table, const QString &userId);

    std::optional<QStringList> selectedColumns(const HttpRequest &request, const TableSchema &table,
                                               HttpResponse *failure) const;
    std::optional<Filters> filters(const HttpRequest &request, const TableSchema &table, const QString &userId,
                                   HttpResponse *failure) const;
    std::optional<QString> orderBy(const HttpRequest &request, const TableSchema &table, HttpResponse *failure) const;
    QJsonArray rows(QSqlQuery &query, const QStringList &columns) const;

    BackendContext &m_ctx;
};

} // namespace corvanell::localbackend
