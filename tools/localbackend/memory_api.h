#pragma once

#include "localbackend/backend_context.h"
#include "localbackend/http_message.h"

#include <QJsonObject>
#include <QStringList>

namespace corvanell::localbackend {

// The compute backend's memory endpoints, for development and tests: identity
// facts per agent, indexed chat turns and their search, the cross-agent user
// model, and learned procedures. Every request needs a signed-in user's
// access token and sees only that user's data. Relevance is lexical: the
// share of the query's words that a text holds (a whole word counts 1, a part
// of a word 1/2), so a text holding every word scores 1.
class MemoryApi {
public:
    explicit MemoryApi(BackendContext &context);

    // The statements that create the memory tables.
    static QStringList schema();
    // Paths under "/memory/"; ids are single percent-encoded path segments.
    HttpResponse handle(const HttpRequest &request);

    // The lexical relevance of `text` to `query`, from 0 to 1.
    static double relevance(const QString &query, const QString &text);

private:
    HttpResponse identity(const HttpRequest &request, const QString &userId, const QStringList &segments);
    HttpResponse storeTurn(const HttpRequest &request, const QString &userId);
    HttpResponse deleteTurn(const QString &userId, const QString &agentId, const QString &turnId);
    // Every indexed turn of one agent.
    HttpResponse deleteAgentTurns(const QString &userId, const QString &agentId);
    HttpResponse searchTurns(const HttpRequest &request, const QString &userId);
    HttpResponse userModel(const HttpRequest &request, const QString &userId, const QStringList &segments);
    HttpResponse skills(const HttpRequest &request, const QString &userId, const QStringList &segments);

    QJsonObject userModelState(const QString &userId) const;
    QJsonObject skillRecord(const QString &userId, const QString &skillId) const;

    BackendContext &m_ctx;
};

} // namespace corvanell::localbackend
