/*
 * Gives an agent two tools over what it remembers of the user: one saves a sentence, the other
 * looks sentences up, and each falls back from store to store. Saving tries the identity facts
 * first and writes local memory only when that reports failure. A lookup stops at the first store
 * that yields a line, so results of different stores are not merged: past conversation when the
 * query is not blank, then identity facts, then local and team entries ranked together. The
 * schemas in the definitions have to agree with what the execute methods parse.
 */
#include "features/memory/services/tools/memory_tools.h"

#include "core/utils/logger.h"
#include "features/memory/memory_log.h"
#include "features/memory/services/legacy_memory.h"
#include "features/memory/services/memory_ranking.h"
#include "features/memory/services/session_search_service.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvanell {

namespace {
const AppLogger memoryToolsLog(lcMemory, "MemoryTools");

// Returned alike for a missing, non-string or blank content argument, and worded so that the model
// can correct its call.
const QString kMissingContent = QStringLiteral(
    "Missing or empty \"content\" argument. Pass the fact you want to remember as a short sentence.");

// "<n> memory match[es][ for "<query>"]:"
QString header(qsizetype count, const QString &query) {
    // One match for the query tea reads: 1 memory match for "tea": while three matches for a blank
    // query read: 3 memory matches: The query is trimmed for the test alone and shown as it was
    // passed.
    QString out = QString::number(count) + QStringLiteral(" memory match");
    if (count != 1) out += QStringLiteral("es");
    if (!query.trimmed().isEmpty()) out += QStringLiteral(" for \"") + query + u'"';
    return out + u':';
}

// Strips whitespace from the end only, such as a newline closing the last entry; leading spaces
// and inner line breaks stay. The bound on end leaves an all-whitespace text empty.
QString joinTrimmed(const QStringList &lines) {
    QString text = lines.join(u'\n');
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

// A missing limit, or one that is not an integer (5.0 or "5"), gives 10. Integers are clamped to
// 1..25: 0 and -3 become 1, 100 becomes 25.
int recallLimit(const OrderedJson &input) {
    const auto it = input.find("limit");
    if (it == input.end() || !it->is_number_integer()) return 10;
    // Unsigned values are clamped in their own type, because one above the signed 64-bit range
    // would turn negative when read as signed and end up as 1 instead of 25. Clamping before the
    // cast also keeps the narrowing to int lossless.
    if (it->is_number_unsigned())
        return static_cast<int>(std::clamp<std::uint64_t>(it->get<std::uint64_t>(), 1, 25));
    return static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 1, 25));
}

} // namespace

// Keeps the order of the facts it is given and does no ranking, so the limit cuts off whatever
// comes last in that order.
QList<IdentityFact> filterCloudFacts(const QList<IdentityFact> &facts, const QString &query, int limit) {
    const QString q = query.trimmed().toLower();
    QList<IdentityFact> out;
    if (q.isEmpty()) {
        out = facts.mid(0, limit);
        return out;
    }
    const QStringList terms = memoryQueryTerms(q);
    for (const auto &fact : facts) {
        if (out.size() >= limit) break;
        const QString content = fact.content.toLower();
        // Plain substring matching in lower case: the term "cat" also finds a fact containing
        // "vacation". One matching term is enough, and with no terms at all nothing matches.
        if (std::any_of(terms.begin(), terms.end(), [&](const QString &t) { return content.contains(t); }))
            out.append(fact);
    }
    return out;
}

// Takes a pointer so that an absent argument can be passed as null. The text is not trimmed, so "
// boundary" with a leading space counts as a fact.
MemoryType parseMemoryType(const OrderedJson *value) {
    if (!value || !value->is_string()) return MemoryType::fact;
    const QString lower = QString::fromStdString(value->get<std::string>()).toLower();
    if (lower == u"preference") return MemoryType::preference;
    if (lower == u"boundary") return MemoryType::boundary;
    return MemoryType::fact;
}

ToolDefinition MemoryRememberTool::definition() const {
    OrderedJson content = OrderedJson::object();
    content["type"] = "string";
    content["description"] =
        "The fact to remember, written as a single short sentence in the third person. Examples: \"User prefers "
        "bullet-point summaries\", \"User is vegetarian\", \"User lives in Sydney\".";
    OrderedJson type = OrderedJson::object();
    type["type"] = "string";
    // These words are the ones parseMemoryType understands; a new one added only here would be
    // stored as a fact.
    type["enum"] = OrderedJson::array({"fact", "preference", "boundary"});
    type["description"] =
        "Classification of what kind of memory this is. Use \"preference\" for how the user likes things done, "
        "\"boundary\" for things you must not do, and \"fact\" for everything else.";
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    schema["properties"]["content"] = content;
    schema["properties"]["type"] = type;
    // The type stays optional because execute falls back to fact without it.
    schema["required"] = OrderedJson::array({"content"});
    return {name(),
            QStringLiteral(
                "Save a persistent memory about the user so you can recall it in future conversations. Use this "
                "whenever the user tells you a preference, a fact about themselves, a boundary you should respect, "
                "or anything else you would want to remember across sessions. Do NOT use this for secrets, "
                "credentials, or anything the user asked to keep temporary."),
            schema, ToolPermission::none, ToolCapability::modify};
}

QCoro::Task<ToolResult> MemoryRememberTool::execute(ToolInvocation invocation) {
    const auto it = invocation.input.find("content");
    if (it == invocation.input.end() || !it->is_string()) co_return ToolResult::error(kMissingContent);
    const QString content = QString::fromStdString(it->get<std::string>()).trimmed();
    if (content.isEmpty()) co_return ToolResult::error(kMissingContent);
    const auto typeIt = invocation.input.find("type");
    // An unusable type does not fail the call, unlike unusable content: the memory is saved as a
    // fact.
    const MemoryType type = parseMemoryType(typeIt == invocation.input.end() ? nullptr : &*typeIt);
    const QString suffix = QStringLiteral("\"") + content + QStringLiteral("\" (") + memoryTypeName(type) +
                           QStringLiteral(").");

    // The identity store receives the sentence without its type, which then shows only in the
    // reply. The local store below keeps both.
    auto identity = invocation.reader.hold(identityMemoryServiceProvider);
    const AddFactResult added = co_await identity->addFact(invocation.agent.id, content);
    if (added.success) co_return ToolResult::success(QStringLiteral("Remembered (synced to cloud memory): ") + suffix);

    try {
        auto memory = invocation.reader.hold(memoryProvider);
        co_await memory->addMemory(invocation.agent.id, content, type);
    } catch (...) {  // becomes the tool's error result
        memoryToolsLog.warning(QStringLiteral("Saving a memory failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Could not save memory: ") + currentExceptionText());
    }
    // The model and the user read this: plain words, never the client's own
    // reason (it names settings and status codes; the service logged it).
    co_return ToolResult::success(QStringLiteral("Remembered on this device only (cloud memory could not be "
                                                 "reached): ") + suffix);
}

// Neither argument is listed as required, since execute reads a missing query as blank and a
// missing limit as 10. The default and the cap named in the limit's description repeat the numbers
// in recallLimit and have to change with them.
ToolDefinition MemoryRecallTool::definition() const {
    OrderedJson query = OrderedJson::object();
    query["type"] = "string";
    query["description"] =
        "What to search for. Use keywords \u2014 no quoted phrases. Leave empty to get your most recent memories "
        "regardless of topic.";
    OrderedJson limit = OrderedJson::object();
    limit["type"] = "integer";
    limit["description"] = "Maximum number of matches to return. Defaults to 10 and is capped at 25.";
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    schema["properties"]["query"] = query;
    schema["properties"]["limit"] = limit;
    return {name(),
            QStringLiteral(
                "Search your long-term memory for things you have saved about the user. Use this whenever the user "
                "asks a question whose answer depends on what you have learned in previous conversations "
                "(preferences, facts, boundaries). Returns up to 10 matches ranked by relevance, newest first among "
                "ties."),
            schema, ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> MemoryRecallTool::execute(ToolInvocation invocation) {
    QString query;
    if (const auto it = invocation.input.find("query"); it != invocation.input.end()) {
        // A query of the wrong type throws out of execute rather than returning an error result,
        // whereas a wrong limit just falls back to the default.
        if (!it->is_string()) throw std::invalid_argument("\"query\" must be a string, got " + std::string(it->type_name()));
        query = QString::fromStdString(it->get<std::string>());
    }
    const int limit = recallLimit(invocation.input);
    const QString agentId = invocation.agent.id;
    const bool hasQuery = !query.trimmed().isEmpty();

    // A blank query asks for recent memories regardless of topic, which gives the conversation
    // search nothing to look for, so it goes straight to the identity facts.
    if (hasQuery) {
        auto sessions = invocation.reader.hold(sessionSearchServiceProvider);
        const QList<SessionHit> hits = co_await sessions->search(agentId, limit, query);
        QStringList lines;
        for (const auto &hit : hits) {
            // A hit without a score is kept. With scores 0.82, none and 0.55 two lines remain, and
            // the header counts those two because it is built from the filtered lines. Filtering
            // follows the limited search, so fewer lines than the limit can come back.
            if (hit.score && *hit.score < 0.7) continue;
            lines << QStringLiteral("- ") + (hit.role ? u'[' + *hit.role + QStringLiteral("] ") : QString()) +
                         hit.content;
        }
        if (!lines.isEmpty()) {
            lines.prepend(header(lines.size(), query));
            co_return ToolResult::success(joinTrimmed(lines));
        }
    }

    auto identity = invocation.reader.hold(identityMemoryServiceProvider);
    const QList<IdentityFact> facts = co_await identity->listFacts(agentId);
    // Having no facts and having none that match lead to the same place: local memory is asked
    // next.
    if (!facts.isEmpty()) {
        const QList<IdentityFact> matching = filterCloudFacts(facts, query, limit);
        if (!matching.isEmpty()) {
            QStringList lines{header(matching.size(), query)};
            for (const auto &fact : matching) lines << QStringLiteral("- ") + fact.content;
            co_return ToolResult::success(joinTrimmed(lines));
        }
    }

    try {
        const QList<MemoryEntry> legacy = invocation.reader.read(memoryProvider).entries();
        // Team entries may have no value yet; they then count as an empty list and the local
        // entries are ranked alone.
        const QList<TeamMemoryEntry> team =
            invocation.reader.read(teamMemoryProvider).entries().value_or(QList<TeamMemoryEntry>{});
        const QList<MemoryHit> hits = rankMemoryMatches(agentId, limit, legacy, query, team);
        // This is the last store, so finding nothing is a success with an explanation, not an
        // error. The wording tells a query without matches from a memory without entries.
        if (hits.isEmpty()) {
            co_return ToolResult::success(hasQuery ? QStringLiteral("No memories matched \"") + query +
                                                         QStringLiteral("\".")
                                                   : QStringLiteral("No memories saved yet."));
        }
        QStringList lines{header(hits.size(), query)};
        // Lines from this store carry their source and type in brackets, which the conversation
        // and identity lines do not.
        for (const auto &hit : hits)
            lines << QStringLiteral("- [") + enumName(memorySourceNames, hit.source) + u'/' +
                         memoryTypeName(hit.type) + QStringLiteral("] ") + hit.content;
        co_return ToolResult::success(joinTrimmed(lines));
    } catch (...) {  // becomes the tool's error result
        memoryToolsLog.warning(QStringLiteral("Searching memory failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Could not search memory: ") + currentExceptionText());
    }
}

} // namespace corvanell
