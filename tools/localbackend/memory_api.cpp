/*
 * Serves the memory of a signed-in user over HTTP: identity facts, conversation turns, a model of
 * the user and learned skills. `handle` authenticates the request, splits the path and passes the
 * rest to the method for that area, which answers from the tables that `schema` creates.
 * Statements on stored rows are bound to the user id from the token, so a request works on its own
 * user's rows. Turn and skill search share `relevance`, a word-overlap score computed in C++, and
 * the user model comes from plain counting in `conclusionsFrom`.
 */
#include "localbackend/memory_api.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace corvanell::localbackend {

namespace {

HttpResponse notFound() { return HttpResponse::error(404, QStringLiteral("not_found"), QStringLiteral("Not found")); }
HttpResponse invalid(const QString &message) {
    return HttpResponse::error(422, QStringLiteral("validation_error"), message);
}
HttpResponse notAllowed() {
    return HttpResponse::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed"));
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Gives nothing for an empty body, broken JSON or a JSON array alike; callers answer that with a
// 422.
std::optional<QJsonObject> bodyObject(const HttpRequest &request) {
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

// Lower-cases and splits at runs of non-word characters: "Check the log-in!" gives check, the,
// log, in. The Unicode option makes accented and non-Latin letters count as parts of words.
QStringList words(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// `simplified` also folds newlines into spaces, so the result is always one line. The ellipsis
// counts towards `length`: with 60, a text of 61 characters becomes its first 59 plus the
// ellipsis.
QString cut(const QString &text, int length) {
    const QString t = text.simplified();
    return t.size() <= length ? t : t.left(length - 1) + QStringLiteral("\u2026");
}

// Keeps an SQL NULL apart from empty text, which a plain `toString` would merge.
QJsonValue textOrNull(const QVariant &v) { return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toString()); }

// Reads a column that holds JSON text. NULL, text that does not parse and anything but an object
// or array give `fallback`.
QJsonValue parsed(const QVariant &v, const QJsonValue &fallback) {
    if (v.isNull()) return fallback;
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    return fallback;
}

// Meant for arrays and objects only; any other value passes through `toObject` and comes out as
// "{}".
QString jsonText(const QJsonValue &value) {
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// `skillFromRow` reads these columns by position, 0 to 12, so the list and the indexes there must
// change together.
const char *kSkillColumns =
    "id, agent_id, name, content_md, trigger_phrase, tools_used, success_criteria, score, corrections_count, "
    "last_used_at, created_at, updated_at, metadata";

// `q` must stand on a row selected with `kSkillColumns`. A NULL in `tools_used` stays null in the
// answer, while `metadata` falls back to an empty object.
QJsonObject skillFromRow(const QSqlQuery &q) {
    return {{"id", q.value(0).toString()},
            {"agent_id", q.value(1).toString()},
            {"name", q.value(2).toString()},
            {"content_md", q.value(3).toString()},
            {"trigger_phrase", textOrNull(q.value(4))},
            {"tools_used", parsed(q.value(5), QJsonValue(QJsonValue::Null))},
            {"success_criteria", textOrNull(q.value(6))},
            {"score", q.value(7).toLongLong()},
            {"corrections_count", q.value(8).toLongLong()},
            {"last_used_at", textOrNull(q.value(9))},
            {"created_at", q.value(10).toString()},
            {"updated_at", q.value(11).toString()},
            {"metadata", parsed(q.value(12), QJsonObject())}};
}

// Holds only words of five letters or more, because `conclusionsFrom` drops shorter ones before it
// looks here.
const QSet<QString> &stopWords() {
    static const QSet<QString> words{"about", "after", "again", "could", "their", "there", "these", "thing", "think",
                                     "those", "where", "which", "while", "would", "should", "really", "please",
                                     "thanks", "today", "something", "because", "other", "right", "maybe"};
    return words;
}

// Conclusions drawn from the turns by plain counting: sentences that state a
// liking, the length of the user's messages, the agents they talk to most and
// the words they use most.
QJsonObject conclusionsFrom(const QJsonArray &turns, const QSet<QString> &dismissed) {
    QStringList preferences, style, patterns, interests;
    QHash<QString, int> wordCounts, agentCounts;
    int userTurns = 0, userWords = 0, questions = 0;
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?])\\s+"));
    // The word boundaries keep "never" from matching inside "nevertheless".
    static const QRegularExpression liking(QStringLiteral("\\b(i prefer|prefer|i like|i love|i want|always|never)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const auto &item : turns) {
        const QJsonObject turn = item.toObject();
        // Replies of agents say nothing about the user and are left out of every count below.
        if (turn.value("role").toString() != u"user") continue;
        const QString content = turn.value("content").toString();
        ++userTurns;
        const QStringList ws = words(content);
        userWords += int(ws.size());
        if (content.contains(u'?')) ++questions;
        if (turn.value("agent_name").isString()) ++agentCounts[turn.value("agent_name").toString()];
        // Counts each occurrence, so a word used twice in one message already reaches the two uses
        // that `interests` asks for.
        for (const QString &w : ws)
            if (w.size() >= 5 && !stopWords().contains(w)) ++wordCounts[w];
        for (const QString &sentence : content.split(sentenceEnd, Qt::SkipEmptyParts)) {
            // Cut before matching, so the duplicate check compares the text as it is stored. A
            // liking stated beyond the cut is not noticed. The first five distinct sentences win,
            // in the order of the turns.
            const QString line = cut(sentence, 140);
            if (liking.match(line).hasMatch() && !preferences.contains(line) && preferences.size() < 5)
                preferences << line;
        }
    }
    // The guard also protects the division below when no turn came from the user.
    if (userTurns > 0) {
        // This is integer division: 23 words in 2 turns give 11 and count as short, 24 give 12 and
        // count as detailed.
        style << (userWords / userTurns < 12 ? QStringLiteral("Writes short, direct messages")
                                             : QStringLiteral("Writes detailed messages"));
        // Counts turns with a question mark, not the marks themselves, and asks for at least half:
        // of 3 turns, 2 are needed.
        if (questions * 2 >= userTurns) style << QStringLiteral("Often asks questions");
    }
    QList<QPair<QString, int>> agents(agentCounts.keyValueBegin(), agentCounts.keyValueEnd());
    // `QHash` has no fixed iteration order, so equal counts are ordered by name; otherwise the
    // same turns could give different conclusions from one run to the next.
    std::sort(agents.begin(), agents.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (qsizetype i = 0; i < agents.size() && i < 2; ++i)
        patterns << QStringLiteral("Works often with %1").arg(agents[i].first);
    QList<QPair<QString, int>> ranked(wordCounts.keyValueBegin(), wordCounts.keyValueEnd());
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // The list is sorted by falling count, so the first word used only once ends the search.
    // Counts of deploy 3, tests 2 and docker 1 give deploy and tests.
    for (const auto &[word, count] : ranked) {
        if (count < 2 || interests.size() >= 5) break;
        interests << word;
    }
    QJsonObject out;
    const QList<QPair<QString, QStringList *>> sections{{"preferences", &preferences},
                                                        {"communication_style", &style},
                                                        {"working_patterns", &patterns},
                                                        {"interests", &interests}};
    // The key of section, newline and item must match the one `userModel` stores on a dismissal.
    // Filtering comes after the limits above, so a dismissed item still takes up its place and no
    // further candidate moves up. Each section is written even when empty, as an empty array.
    for (const auto &[key, items] : sections) {
        QJsonArray kept;
        for (const QString &item : *items)
            if (!dismissed.contains(key + u'\n' + item)) kept.append(item);
        out.insert(key, kept);
    }
    return out;
}

} // namespace

MemoryApi::MemoryApi(BackendContext &context) : m_ctx(context) {}

// Run by `LocalBackendServer::openDatabase` on every start, hence IF NOT EXISTS.
// `memory_user_models` has the user id as its primary key, which the ON CONFLICT clause in
// `userModel` depends on. The default of `dismissed` lets that insert leave the column out.
QStringList MemoryApi::schema() {
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS memory_identity_facts (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                       "agent_id TEXT NOT NULL, content TEXT NOT NULL, created_at TEXT NOT NULL, "
                       "updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS memory_turns (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                       "agent_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL, turn_id TEXT, "
                       "timestamp TEXT, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS memory_turns_owner ON memory_turns (user_id, agent_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS memory_user_models (user_id TEXT PRIMARY KEY, conclusions TEXT "
                       "NOT NULL, version INTEGER NOT NULL, last_updated_at TEXT, dismissed TEXT NOT NULL DEFAULT "
                       "'[]')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS memory_skills (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                       "agent_id TEXT NOT NULL, name TEXT NOT NULL, content_md TEXT NOT NULL, trigger_phrase TEXT, "
                       "tools_used TEXT, success_criteria TEXT, score INTEGER NOT NULL DEFAULT 0, corrections_count "
                       "INTEGER NOT NULL DEFAULT 0, last_used_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT "
                       "NULL, metadata TEXT NOT NULL DEFAULT '{}')"),
    };
}

// Gives the share of the query's distinct words found in the text, from 0 to 1: a whole word
// counts 1, a word found only inside a longer one counts one half. The query "deploy log server"
// against "Deployed the server" scores 0.5 + 0 + 1 over 3 words, which is 0.5.
double MemoryApi::relevance(const QString &query, const QString &text) {
    QStringList terms = words(query);
    // Otherwise a word repeated in the query would weigh more than the others, both in the sum and
    // in the divisor.
    terms.removeDuplicates();
    // A query without words scores 0 everywhere, so both searches return no hits for it. This also
    // avoids dividing by zero.
    if (terms.isEmpty()) return 0;
    const QStringList textWords = words(text);
    const QSet<QString> whole(textWords.begin(), textWords.end());
    // Joined with spaces, which no term contains, so a partial match cannot run across two
    // neighbouring words.
    const QString joined = textWords.join(u' ');
    double sum = 0;
    // Partial matches need three characters, because one or two letters occur inside a great many
    // words.
    for (const QString &term : terms) {
        if (whole.contains(term)) sum += 1.0;
        else if (term.size() >= 3 && joined.contains(term)) sum += 0.5;
    }
    return sum / double(terms.size());
}

HttpResponse MemoryApi::handle(const HttpRequest &request) {
    HttpResponse failure;
    const auto claims = m_ctx.requireUser(request, &failure);
    if (!claims) return failure;
    // The handlers take the user id from here only, not from the path or the body.
    const QString userId = claims->value("sub").toString();
    QStringList segments;
    // Split first and decoded afterwards, so an encoded slash stays within its segment:
    // "/memory/skills/a%2Fb" gives "a/b" as the last one. Empty segments are dropped, so doubled
    // or trailing slashes make no difference.
    for (const QByteArray &raw : request.rawPath.split('/'))
        if (!raw.isEmpty()) segments << QUrl::fromPercentEncoding(raw);
    if (segments.size() < 2 || segments[0] != u"memory") return notFound();
    const QString area = segments[1];
    if (area == u"identity") return identity(request, userId, segments.mid(2));
    if (area == u"search" && segments.size() == 2)
        return request.method == "POST" ? searchTurns(request, userId) : notAllowed();
    if (area == u"turns") {
        // "store" has to be tested before the general case of three segments, where the last one
        // is an agent id. DELETE on "/memory/turns/store" therefore answers 405.
        if (segments.size() == 3 && segments[2] == u"store")
            return request.method == "POST" ? storeTurn(request, userId) : notAllowed();
        if (segments.size() == 4)
            return request.method == "DELETE" ? deleteTurn(userId, segments[2], segments[3]) : notAllowed();
        if (segments.size() == 3)
            return request.method == "DELETE" ? deleteAgentTurns(userId, segments[2]) : notAllowed();
        return notFound();
    }
    if (area == u"user-model") return userModel(request, userId, segments.mid(2));
    if (area == u"skills") return skills(request, userId, segments.mid(2));
    return notFound();
}

// One segment addresses all facts of an agent, two address a single fact by its id.
HttpResponse MemoryApi::identity(const HttpRequest &request, const QString &userId, const QStringList &segments) {
    if (segments.isEmpty() || segments.size() > 2) return notFound();
    const QString agentId = segments[0];
    QSqlQuery q;
    if (segments.size() == 2) {
        if (request.method != "DELETE") return notAllowed();
        if (!m_ctx.exec(q, QStringLiteral("DELETE FROM memory_identity_facts WHERE user_id = ? AND agent_id = ? AND id = ?"),
                        {userId, agentId, segments[1]}))
            return storeFailure();
        // No affected row means that this user and agent have no fact with that id.
        return q.numRowsAffected() > 0 ? HttpResponse::json(200, QJsonObject{{"deleted", true}}) : notFound();
    }
    if (request.method == "GET") {
        // `rowid` orders facts that share a timestamp, so the list does not change between calls.
        if (!m_ctx.exec(q, QStringLiteral("SELECT id, content, created_at, updated_at FROM memory_identity_facts WHERE "
                                          "user_id = ? AND agent_id = ? ORDER BY created_at, rowid"),
                        {userId, agentId}))
            return storeFailure();
        QJsonArray facts;
        while (q.next())
            facts.append(QJsonObject{{"id", q.value(0).toString()},
                                     {"content", q.value(1).toString()},
                                     {"created_at", q.value(2).toString()},
                                     {"updated_at", q.value(3).toString()}});
        return HttpResponse::json(200, facts);
    }
    if (request.method == "POST") {
        const auto body = bodyObject(request);
        // `toString` gives empty text for a missing or non-text value, so the one check below
        // covers a bad body, a wrong type and blank content.
        const QString content = body ? body->value("content").toString().trimmed() : QString();
        if (content.isEmpty()) return invalid(QStringLiteral("\"content\" must be non-empty text"));
        const QString id = newId();
        const QString now = m_ctx.timestamp();
        if (!m_ctx.exec(q, QStringLiteral("INSERT INTO memory_identity_facts (id, user_id, agent_id, content, created_at, "
                                          "updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                        {id, userId, agentId, content, now, now}))
            return storeFailure();
        return HttpResponse::json(200, QJsonObject{{"id", id}, {"content", content}, {"created_at", now}, {"updated_at", now}});
    }
    // Clearing an agent without facts is no error; it answers 200 with a count of 0, unlike the
    // deletion of a single fact.
    if (request.method == "DELETE") {
        if (!m_ctx.exec(q, QStringLiteral("DELETE FROM memory_identity_facts WHERE user_id = ? AND agent_id = ?"),
                        {userId, agentId}))
            return storeFailure();
        return HttpResponse::json(200, QJsonObject{{"deleted", q.numRowsAffected()}});
    }
    return notAllowed();
}

// Stores one turn under a new id and returns that id, which `deleteTurn` later expects.
HttpResponse MemoryApi::storeTurn(const HttpRequest &request, const QString &userId) {
    const auto body = bodyObject(request);
    if (!body) return invalid(QStringLiteral("The body must be a JSON object"));
    const QString agentId = body->value("agent_id").toString();
    const QString role = body->value("role").toString();
    const QString content = body->value("content").toString();
    // Content is trimmed only for this check; it is stored exactly as sent.
    if (agentId.isEmpty() || (role != u"user" && role != u"agent") || content.trimmed().isEmpty())
        return invalid(QStringLiteral("\"agent_id\", \"role\" (user or agent) and \"content\" are required"));
    // Only a text "turn_id" can identify a resend. Without one, each request adds a row. With one,
    // the earlier row is deleted and the new row gets a fresh `id`, so the id returned for the
    // earlier one no longer finds anything.
    const QJsonValue turnId = body->value("turn_id");
    QSqlQuery q;
    // The same turn sent twice (a retry after a lost answer) is kept once.
    if (turnId.isString() &&
        !m_ctx.exec(q, QStringLiteral("DELETE FROM memory_turns WHERE user_id = ? AND agent_id = ? AND turn_id = ?"),
                    {userId, agentId, turnId.toString()}))
        return storeFailure();
    const QString id = newId();
    // The typed null variants are stored as SQL NULL, which `searchTurns` relies on to leave the
    // two optional fields out of a hit.
    if (!m_ctx.exec(q, QStringLiteral("INSERT INTO memory_turns (id, user_id, agent_id, role, content, turn_id, "
                                      "timestamp, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {id, userId, agentId, role, content,
                     turnId.isString() ? QVariant(turnId.toString()) : QVariant(QMetaType(QMetaType::QString)),
                     body->value("timestamp").isString() ? QVariant(body->value("timestamp").toString())
                                                         : QVariant(QMetaType(QMetaType::QString)),
                     m_ctx.timestamp()}))
        return storeFailure();
    return HttpResponse::json(200, QJsonObject{{"id", id}, {"stored", true}});
}

// `turnId` is compared with the `id` column, the value `storeTurn` returned, and not with the
// client's own "turn_id".
HttpResponse MemoryApi::deleteTurn(const QString &userId, const QString &agentId, const QString &turnId) {
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("DELETE FROM memory_turns WHERE user_id = ? AND agent_id = ? AND id = ?"),
                    {userId, agentId, turnId}))
        return storeFailure();
    return q.numRowsAffected() > 0 ? HttpResponse::json(200, QJsonObject{{"deleted", true}}) : notFound();
}

// Answers 200 with the number of removed turns, also when there were none.
HttpResponse MemoryApi::deleteAgentTurns(const QString &userId, const QString &agentId) {
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("DELETE FROM memory_turns WHERE user_id = ? AND agent_id = ?"), {userId, agentId}))
        return storeFailure();
    return HttpResponse::json(200, QJsonObject{{"deleted", q.numRowsAffected()}});
}

// Reads all the turns this user has with the agent and ranks them here rather than in SQL, so the
// cost grows with the stored history, not with `limit`.
HttpResponse MemoryApi::searchTurns(const HttpRequest &request, const QString &userId) {
    const auto body = bodyObject(request);
    if (!body) return invalid(QStringLiteral("The body must be a JSON object"));
    const QString agentId = body->value("agent_id").toString();
    const QString query = body->value("query").toString();
    // A missing or non-integer limit becomes 10; 0 is raised to 1 and 500 is lowered to 50.
    const int limit = std::clamp(body->value("limit").toInt(10), 1, 50);
    QSqlQuery q;
    if (!m_ctx.exec(q, QStringLiteral("SELECT id, content, role, turn_id, timestamp, created_at FROM memory_turns WHERE "
                                      "user_id = ? AND agent_id = ?"),
                    {userId, agentId}))
        return storeFailure();
    struct Scored {
        double score;
        QString created;
        QJsonObject hit;
    };
    QList<Scored> scored;
    while (q.next()) {
        const double score = relevance(query, q.value(1).toString());
        // Turns that share no word with the query are dropped, so fewer hits than `limit` may come
        // back.
        if (score <= 0) continue;
        QJsonObject hit{{"id", q.value(0).toString()},
                        {"content", q.value(1).toString()},
                        {"score", score},
                        {"role", q.value(2).toString()}};
        if (!q.value(3).isNull()) hit.insert("turn_id", q.value(3).toString());
        if (!q.value(4).isNull()) hit.insert("timestamp", q.value(4).toString());
        scored.append({score, q.value(5).toString(), hit});
    }
    // The best score comes first, and the newer turn wins between equal scores. Creation times are
    // compared as text, so this order depends on a timestamp format that sorts by time.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        return a.score != b.score ? a.score > b.score : a.created > b.created;
    });
    QJsonArray hits;
    for (qsizetype i = 0; i < scored.size() && i < limit; ++i) hits.append(scored[i].hit);
    return HttpResponse::json(200, QJsonObject{{"hits", hits}});
}

// Always gives a complete state. A user without a row, or a failed query, gets empty conclusions,
// version 1 and "exists" false, so a GET has no 404 case. "exists" is what lets `userModel` tell a
// stored version 1 from this default.
QJsonObject MemoryApi::userModelState(const QString &userId) const {
    QSqlQuery q;
    if (m_ctx.exec(q, QStringLiteral("SELECT conclusions, version, last_updated_at FROM memory_user_models WHERE user_id = ?"),
                   {userId}) &&
        q.next())
        return {{"conclusions", parsed(q.value(0), QJsonObject())},
                {"version", q.value(1).toLongLong()},
                {"last_updated_at", textOrNull(q.value(2))},
                {"exists", true}};
    return {{"conclusions", QJsonObject()}, {"version", 1}, {"last_updated_at", QJsonValue::Null}, {"exists", false}};
}

// Without a further segment this reads or deletes the model; with one it is a POST that either
// refreshes it or dismisses an item.
HttpResponse MemoryApi::userModel(const HttpRequest &request, const QString &userId, const QStringList &segments) {
    QSqlQuery q;
    if (segments.isEmpty()) {
        if (request.method == "GET") return HttpResponse::json(200, userModelState(userId));
        if (request.method == "DELETE") {
            if (!m_ctx.exec(q, QStringLiteral("DELETE FROM memory_user_models WHERE user_id = ?"), {userId}))
                return storeFailure();
            return HttpResponse::json(200, QJsonObject{{"deleted", q.numRowsAffected() > 0}});
        }
        return notAllowed();
    }
    if (segments.size() != 1) return notFound();
    if (request.method != "POST") return notAllowed();
    const auto body = bodyObject(request);
    if (!body) return invalid(QStringLiteral("The body must be a JSON object"));
    // Loaded for both actions: a refresh filters new conclusions through it, a dismissal adds to
    // it. It stays empty while the user has no row.
    QSet<QString> dismissed;
    if (m_ctx.exec(q, QStringLiteral("SELECT dismissed FROM memory_user_models WHERE user_id = ?"), {userId}) && q.next())
        for (const auto &d : parsed(q.value(0), QJsonArray()).toArray()) dismissed.insert(d.toString());

    if (segments[0] == u"refresh") {
        const QJsonArray turns = body->value("recent_turns").toArray();
        // Without turns the stored model stays as it is, and the answer is still a 200, with
        // "updated" false.
        if (turns.isEmpty())
            return HttpResponse::json(200, QJsonObject{{"updated", false}, {"reason", "No recent turns to learn from."}});
        const QJsonObject conclusions = conclusionsFrom(turns, dismissed);
        // The first refresh stores version 1, and each later one adds 1, so 4 becomes 5. The
        // existence check is needed because the default state also reports version 1. Dismissing
        // an item leaves the version alone.
        const qint64 version = userModelState(userId).value("exists").toBool()
                                   ? userModelState(userId).value("version").toInteger() + 1
                                   : 1;
        // The update part does not name `dismissed`, so the user's dismissals survive a refresh.
        // Replacing the whole row would reset them to the column's default, and dismissed items
        // would come back.
        if (!m_ctx.exec(q, QStringLiteral("INSERT INTO memory_user_models (user_id, conclusions, version, last_updated_at) "
                                          "VALUES (?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET conclusions = "
                                          "excluded.conclusions, version = excluded.version, last_updated_at = "
                                          "excluded.last_updated_at"),
                        {userId, jsonText(conclusions), version, m_ctx.timestamp()}))
            return storeFailure();
        return HttpResponse::json(200, QJsonObject{{"updated", true}, {"user_model", userModelState(userId)}});
    }
    if (segments[0] == u"dismiss") {
        const QString section = body->value("section").toString();
        const QString item = body->value("item").toString();
        // Dismissing needs a stored model, since the UPDATE below would otherwise find no row to
        // change.
        QJsonObject state = userModelState(userId);
        if (!state.value("exists").toBool()) return notFound();
        QJsonObject conclusions = state.value("conclusions").toObject();
        QJsonArray kept;
        // Takes the item out of the current model; the entry in `dismissed` keeps later refreshes
        // from bringing it back. Items are compared by their exact text.
        for (const auto &v : conclusions.value(section).toArray())
            if (v.toString() != item) kept.append(v);
        conclusions.insert(section, kept);
        // The same key that `conclusionsFrom` builds. As this is a set, dismissing an item twice
        // stores it once.
        dismissed.insert(section + u'\n' + item);
        QJsonArray dismissedList;
        for (const QString &d : dismissed) dismissedList.append(d);
        if (!m_ctx.exec(q, QStringLiteral("UPDATE memory_user_models SET conclusions = ?, dismissed = ?, "
                                          "last_updated_at = ? WHERE user_id = ?"),
                        {jsonText(conclusions), jsonText(dismissedList), m_ctx.timestamp(), userId}))
            return storeFailure();
        return HttpResponse::json(200, userModelState(userId));
    }
    return notFound();
}

// Gives an empty object when the skill does not exist or the query fails. Callers use it after a
// write, so the answer shows the row as stored, column defaults included.
QJsonObject MemoryApi::skillRecord(const QString &userId, const QString &skillId) const {
    QSqlQuery q;
    if (m_ctx.exec(q, QStringLiteral("SELECT %1 FROM memory_skills WHERE user_id = ? AND id = ?").arg(QLatin1String(kSkillColumns)),
                   {userId, skillId}) &&
        q.next())
        return skillFromRow(q);
    return {};
}

// The first segment is the agent. Alone it lists the agent's skills; a second one is either a
// fixed action or a skill id, and a third can only be "score".
HttpResponse MemoryApi::skills(const HttpRequest &request, const QString &userId, const QStringList &segments) {
    if (segments.isEmpty() || segments.size() > 3) return notFound();
    const QString agentId = segments[0];
    QSqlQuery q;
    const QString columns = QLatin1String(kSkillColumns);
    if (segments.size() == 1) {
        if (request.method != "GET") return notAllowed();
        if (!m_ctx.exec(q, QStringLiteral("SELECT %1 FROM memory_skills WHERE user_id = ? AND agent_id = ? ORDER BY "
                                          "score DESC, created_at").arg(columns),
                        {userId, agentId}))
            return storeFailure();
        QJsonArray list;
        while (q.next()) list.append(skillFromRow(q));
        return HttpResponse::json(200, list);
    }
    // Only a POST has its body read. Other methods get an empty object so that they pass the check
    // below, and a DELETE needs no body. A POST with a bad body gets its 422 before the path is
    // looked at any further.
    const auto body = request.method == "POST" ? bodyObject(request) : std::optional<QJsonObject>(QJsonObject());
    if (!body) return invalid(QStringLiteral("The body must be a JSON object"));

    // The fixed names apply to POST only; a DELETE with "search" in this place is handled further
    // down as a skill id.
    if (segments.size() == 2 && segments[1] == u"search" && request.method == "POST") {
        const QString query = body->value("query").toString();
        const int limit = std::clamp(body->value("limit").toInt(3), 1, 20);
        // Compared with a score from 0 to 1, so 0.5 asks for at least half of the query's words.
        // Skills without any match are dropped even when the floor is 0 or negative.
        const double floor = body->value("score_floor").toDouble(0);
        if (!m_ctx.exec(q, QStringLiteral("SELECT %1 FROM memory_skills WHERE user_id = ? AND agent_id = ?").arg(columns),
                        {userId, agentId}))
            return storeFailure();
        QList<QPair<double, QJsonObject>> scored;
        while (q.next()) {
            const QJsonObject skill = skillFromRow(q);
            // The spaces keep the last word of one field from merging with the first word of the
            // next.
            const double similarity =
                relevance(query, skill.value("name").toString() + u' ' + skill.value("trigger_phrase").toString() +
                                     u' ' + skill.value("content_md").toString());
            if (similarity > 0 && similarity >= floor) scored.append({similarity, skill});
        }
        // A stable sort leaves skills of equal similarity in the order the query returned them.
        std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QJsonArray hits;
        const QString now = m_ctx.timestamp();
        for (qsizetype i = 0; i < scored.size() && i < limit; ++i) {
            QJsonObject skill = scored[i].second;
            // `q` can be reused here because its rows were all read into `scored` above. The
            // result is not checked: a hit is still returned when its time of use could not be
            // stored.
            m_ctx.exec(q, QStringLiteral("UPDATE memory_skills SET last_used_at = ? WHERE user_id = ? AND id = ?"),
                       {now, userId, skill.value("id").toString()});
            // The object was built before the update, so the new time has to be put in by hand to
            // match the row.
            skill.insert("last_used_at", now);
            hits.append(QJsonObject{{"skill", skill}, {"similarity", scored[i].first}});
        }
        return HttpResponse::json(200, QJsonObject{{"hits", hits}});
    }
    // Turns one answered request into a skill, written as Markdown from the user's message, the
    // tool calls and the reply.
    if (segments.size() == 2 && segments[1] == u"auto-generate" && request.method == "POST") {
        const QString userMessage = body->value("user_message").toString().trimmed();
        const QString reply = body->value("agent_reply").toString().trimmed();
        QStringList tools;
        QStringList steps;
        for (const auto &item : body->value("tool_calls").toArray()) {
            const QJsonObject call = item.toObject();
            const QString name = call.value("name").toString().trimmed();
            if (name.isEmpty()) continue;
            // Each tool is listed once, but each call becomes a step: two calls to `grep` give one
            // tool and two steps.
            if (!tools.contains(name)) tools << name;
            // Numbered by the steps kept so far, so skipped calls without a name leave no gap. The
            // last two values are filled in by one `arg` call, so a "%3" inside a tool name is not
            // taken for a placeholder.
            steps << QStringLiteral("%1. Use `%2` with %3").arg(steps.size() + 1).arg(name, cut(call.value("input_summary").toString(), 160));
        }
        // Having nothing to learn from is a normal outcome, answered with 200 and "created" false
        // rather than an error.
        if (userMessage.isEmpty() || reply.isEmpty() || steps.isEmpty())
            return HttpResponse::json(200, QJsonObject{{"created", false}, {"reason", "Nothing to learn from."}});
        // The lookup and the insert both use this shortened text, so a repeated request finds its
        // earlier skill. Two long messages that agree in their first 199 characters count as the
        // same request, while a difference in case makes a new one.
        const QString trigger = cut(userMessage, 200);
        if (!m_ctx.exec(q, QStringLiteral("SELECT 1 FROM memory_skills WHERE user_id = ? AND agent_id = ? AND "
                                          "trigger_phrase = ?"),
                        {userId, agentId, trigger}))
            return storeFailure();
        if (q.next())
            return HttpResponse::json(200, QJsonObject{{"created", false}, {"reason", "A procedure for this request exists."}});
        const QString id = newId();
        const QString now = m_ctx.timestamp();
        // `cut` folds line breaks in the message, the tool summaries and the reply, so none of
        // them can add lines to the sections.
        const QString content = QStringLiteral("## When\n") + trigger + QStringLiteral("\n\n## Steps\n") +
                                steps.join(u'\n') + QStringLiteral("\n\n## Outcome\n") + cut(reply, 300);
        // `score` and `corrections_count` are left to their defaults of 0, which is why the answer
        // reads the row back instead of repeating the values sent.
        if (!m_ctx.exec(q, QStringLiteral("INSERT INTO memory_skills (id, user_id, agent_id, name, content_md, "
                                          "trigger_phrase, tools_used, success_criteria, created_at, updated_at, "
                                          "metadata) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {id, userId, agentId, cut(userMessage, 60), content, trigger,
                         jsonText(QJsonArray::fromStringList(tools)), QStringLiteral("The user accepted the reply."),
                         now, now, QStringLiteral("{\"source\":\"auto-generate\"}")}))
            return storeFailure();
        return HttpResponse::json(200, QJsonObject{{"created", true}, {"skill", skillRecord(userId, id)}});
    }
    const QString skillId = segments[1];
    if (segments.size() == 3 && segments[2] == u"score" && request.method == "POST") {
        if (!body->value("delta").isDouble()) return invalid(QStringLiteral("\"delta\" must be a number"));
        // The conversion drops the fraction towards zero: 1.9 adds 1, and -0.5 adds nothing.
        const qint64 delta = qint64(body->value("delta").toDouble());
        const bool correction = body->value("correction").toBool();
        // The sums are made inside the statement, so no older value has to be read first. A
        // correction raises its counter by 1 whatever the sign of `delta`.
        if (!m_ctx.exec(q, QStringLiteral("UPDATE memory_skills SET score = score + ?, corrections_count = "
                                          "corrections_count + ?, updated_at = ? WHERE user_id = ? AND agent_id = ? "
                                          "AND id = ?"),
                        {delta, correction ? 1 : 0, m_ctx.timestamp(), userId, agentId, skillId}))
            return storeFailure();
        // This must come before `skillRecord`, which looks up by user and id only; the agent in
        // the path is checked by the UPDATE alone.
        if (q.numRowsAffected() == 0) return notFound();
        return HttpResponse::json(200, skillRecord(userId, skillId));
    }
    if (segments.size() == 2 && request.method == "DELETE") {
        if (!m_ctx.exec(q, QStringLiteral("DELETE FROM memory_skills WHERE user_id = ? AND agent_id = ? AND id = ?"),
                        {userId, agentId, skillId}))
            return storeFailure();
        return q.numRowsAffected() > 0 ? HttpResponse::json(200, QJsonObject{{"deleted", true}}) : notFound();
    }
    // Other combinations end here, such as a GET for a single skill, which answers 404 rather than
    // 405.
    return notFound();
}

} // namespace corvanell::localbackend
