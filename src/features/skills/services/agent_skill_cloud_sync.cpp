/*
 * Reads and writes the signed-in user's skill and grant rows in two Supabase tables. Each request
 * method first asks userId() and stops without a user; the id then goes into the row or the
 * filters, which ties the request to that user. Exceptions from the backend are logged and turned
 * into false or an empty optional, so callers can tell a failure from an empty result.
 */
#include "features/skills/services/agent_skill_cloud_sync.h"

#include "core/backend/supabase_client.h"
#include "core/utils/logger.h"
#include "features/skills/skills_log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvanell {

namespace {

const AppLogger &agentSkillCloudSyncLog() {
    static const AppLogger logger(lcSkills, "SkillCloudSync");
    return logger;
}

const QString kSkillsTable = QStringLiteral("agent_skills");
const QString kGrantsTable = QStringLiteral("agent_skill_grants");

// Call it only inside a catch block, as the text comes from the exception being handled. It logs a
// warning with the readable message, then an error entry named after the operation.
void logFailure(const QString &operation, const QString &what) {
    const QString error = currentExceptionText();
    agentSkillCloudSyncLog().warning(what + QStringLiteral(": ") + error);
    agentSkillCloudSyncLog().error(operation + QStringLiteral(" trace"), error);
}

} // namespace

bool AgentSkillCloudSync::isAvailable() const { return m_auth && m_auth->isAuthenticated(); }

std::optional<QString> AgentSkillCloudSync::userId() const {
    // Also covers a null auth service, which makes the dereference below valid.
    if (!isAvailable()) return std::nullopt;
    const auto user = m_auth->currentUser();
    // A session without a user or with an empty id counts as signed out, so isAvailable() can be
    // true while this returns nothing.
    if (!user || user->id.isEmpty()) return std::nullopt;
    return user->id;
}

QCoro::Task<std::optional<QList<AgentSkill>>> AgentSkillCloudSync::fetchAllSkills() {
    const auto user = userId();
    if (!user) co_return std::nullopt;
    // The local copy keeps the auth service alive during the request, even if this object is
    // destroyed meanwhile.
    const auto auth = m_auth;
    QList<TableFilter> filters{{QStringLiteral("user_id"), *user}};
    TableOrder order{QStringLiteral("updated_at"), true, true};
    QJsonArray rows;
    try {
        rows = co_await auth->client().select(kSkillsTable, std::move(filters), std::move(order));
    } catch (...) {
        logFailure(QStringLiteral("fetchAllSkills"), QStringLiteral("fetchAllSkills failed"));
        co_return std::nullopt;
    }
    // From here the answer is a list, possibly empty; the empty optional is kept for no user or a
    // failed request.
    QList<AgentSkill> skills;
    for (const auto &row : rows) {
        const QJsonValue payload = row.toObject().value(QStringLiteral("payload"));
        // A row that is no object yields an undefined payload and is dropped here too, without a
        // log entry.
        if (!payload.isObject()) continue;
        // Caught per row, so one malformed skill costs only itself: three rows with one bad
        // payload give two skills.
        try {
            skills.append(AgentSkill::fromJson(payload.toObject()));
        } catch (...) {
            agentSkillCloudSyncLog().warning(QStringLiteral("skipped malformed skill row: ") + currentExceptionText());
        }
    }
    co_return skills;
}

QCoro::Task<bool> AgentSkillCloudSync::upsertSkill(AgentSkill skill) {
    if (skill.source != AgentSkillSource::custom) co_return false;
    const auto user = userId();
    if (!user) co_return false;
    const auto auth = m_auth;
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), *user);
    row.insert(QStringLiteral("id"), skill.id);
    // Stored beside the payload, but fetchAllSkills rebuilds the skill from the payload alone.
    row.insert(QStringLiteral("display_name"), skill.displayName);
    row.insert(QStringLiteral("payload"), toQJson(skill.toJson()));
    QJsonArray rows{row};
    // A row is identified by user and skill id together, so uploading a skill again updates its
    // row, and two users can hold the same id.
    QStringList onConflict{QStringLiteral("user_id"), QStringLiteral("id")};
    try {
        co_await auth->client().upsert(kSkillsTable, std::move(rows), std::move(onConflict));
        co_return true;
    } catch (...) {
        logFailure(QStringLiteral("upsertSkill"), QStringLiteral("upsertSkill failed for ") + skill.id);
        co_return false;
    }
}

QCoro::Task<bool> AgentSkillCloudSync::deleteSkill(QString id) {
    const auto user = userId();
    if (!user) co_return false;
    const auto auth = m_auth;
    QList<TableFilter> filters{{QStringLiteral("user_id"), *user}, {QStringLiteral("id"), id}};
    try {
        co_await auth->client().remove(kSkillsTable, std::move(filters));
        // True means the call returned without throwing; how many rows were removed is not looked
        // at. sendDelete relies on this to drop its pending note.
        co_return true;
    } catch (...) {
        logFailure(QStringLiteral("deleteSkill"), QStringLiteral("deleteSkill failed for ") + id);
        co_return false;
    }
}

QCoro::Task<bool> AgentSkillCloudSync::grant(QString agentId, QString skillId) {
    const auto user = userId();
    if (!user) co_return false;
    const auto auth = m_auth;
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), *user);
    row.insert(QStringLiteral("agent_id"), agentId);
    row.insert(QStringLiteral("skill_id"), skillId);
    QJsonArray rows{row};
    // All three columns form the key, so granting the same skill to the same agent again adds no
    // second row and a grant can be resent.
    QStringList onConflict{QStringLiteral("user_id"), QStringLiteral("agent_id"), QStringLiteral("skill_id")};
    try {
        co_await auth->client().upsert(kGrantsTable, std::move(rows), std::move(onConflict));
        co_return true;
    } catch (...) {
        logFailure(QStringLiteral("grant"), QStringLiteral("grant failed (%1, %2)").arg(agentId, skillId));
        co_return false;
    }
}

QCoro::Task<bool> AgentSkillCloudSync::revoke(QString agentId, QString skillId) {
    const auto user = userId();
    if (!user) co_return false;
    const auto auth = m_auth;
    // The same three columns that identify a row in grant(), so only this one grant is removed and
    // the agent's other skills stay.
    QList<TableFilter> filters{{QStringLiteral("user_id"), *user},
                               {QStringLiteral("agent_id"), agentId},
                               {QStringLiteral("skill_id"), skillId}};
    try {
        co_await auth->client().remove(kGrantsTable, std::move(filters));
        co_return true;
    } catch (...) {
        logFailure(QStringLiteral("revoke"), QStringLiteral("revoke failed (%1, %2)").arg(agentId, skillId));
        co_return false;
    }
}

QCoro::Task<std::optional<SkillGrantMap>> AgentSkillCloudSync::fetchAllGrants() {
    const auto user = userId();
    if (!user) co_return std::nullopt;
    const auto auth = m_auth;
    QList<TableFilter> filters{{QStringLiteral("user_id"), *user}};
    QJsonArray rows;
    try {
        rows = co_await auth->client().select(kGrantsTable, std::move(filters));
    } catch (...) {
        logFailure(QStringLiteral("fetchAllGrants"), QStringLiteral("fetchAllGrants failed"));
        co_return std::nullopt;
    }
    SkillGrantMap grants;
    for (const auto &row : rows) {
        const QJsonObject o = row.toObject();
        const QJsonValue agent = o.value(QStringLiteral("agent_id"));
        const QJsonValue skill = o.value(QStringLiteral("skill_id"));
        // Checked before the map is touched, so a bad row cannot leave an agent with an empty
        // list.
        if (!agent.isString() || !skill.isString()) continue;
        // Creates the agent's list on first sight. Rows (a1, s1), (a1, s2), (a1, s1) end as a1
        // with s1, s2, in the order the rows arrive.
        QStringList &ids = grants[agent.toString()];
        if (!ids.contains(skill.toString())) ids.append(skill.toString());
    }
    co_return grants;
}

const Provider<AgentSkillCloudSync> agentSkillCloudSyncProvider{"agentSkillCloudSync", perUser, [](Ref &ref) {
    ref.watch(supabaseAuthProvider);
    return std::make_unique<AgentSkillCloudSync>(ref.container().hold(supabaseAuthProvider));
}};

} // namespace corvanell
