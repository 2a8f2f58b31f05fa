#include "core/storage/json_store.h"

#include "core/storage/storage_log.h"
#include "core/storage/stored_keys.h"

#include <QJsonParseError>
#include <stdexcept>

namespace corvanell {

const AppLogger &JsonStore::logger() {
    static const AppLogger log(lcStorage, "JsonStore");
    return log;
}

// The JSON store's own list of one user's records (removed by
// wipeAllPersistedData); each is also declared per-user for the user switch.
static const QStringList kWipeKeys = [] {
    QStringList keys = {
        QStringLiteral("repo.agents.v1"),
        QStringLiteral("repo.agents.seeded.v1"),
        QStringLiteral("repo.agent_templates.v1"),
        QStringLiteral("repo.agent_templates.seeded.v1"),
        QStringLiteral("repo.teams.v1"),
        QStringLiteral("repo.teams.seeded.v1"),
        QStringLiteral("repo.workspace.v1"),
        QStringLiteral("repo.workspace_members.v1"),
        QStringLiteral("repo.workspace.seeded.v1"),
        QStringLiteral("repo.memory_entries.v1"),
        QStringLiteral("repo.team_memory_entries.v1"),
        QStringLiteral("repo.team_memory.seeded.v1"),
        QStringLiteral("repo.custom_skills.v1"),
        QStringLiteral("repo.schedules.v1"),
        QStringLiteral("repo.schedule_runs.v1"),
        QStringLiteral("repo.chat_sessions.v1"),
        QStringLiteral("repo.delegated_tasks.v1"),
        QStringLiteral("notifier.workspace_policy.v1"),
        QStringLiteral("notifier.api_tokens.v1"),
        QStringLiteral("notifier.api_tokens.seeded.v1"),
        QStringLiteral("notifier.data_classification_rules.v1"),
        QStringLiteral("notifier.audit_log.v1"),
        QStringLiteral("notifier.audit_log.seeded.v1"),
        QStringLiteral("notifier.integration_status.v1"),
    };
    for (const QString &key : keys) declareUserKey(key);
    return keys;
}();

const QStringList &JsonStore::wipeKeys() { return kWipeKeys; }

QJsonValue JsonStore::parseJsonText(const QString &text) {
    // QJsonDocument holds only arrays and objects; wrapping the text in an
    // array reads any JSON value with the fast parser.
    QJsonParseError error;
    const QByteArray wrapped = '[' + text.toUtf8() + ']';
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw std::runtime_error("FormatException: " +
                                 (error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                                          : std::string("not a single JSON value")) +
                                 " at offset " + std::to_string(std::max(0, error.offset - 1)));
    return doc.array().at(0);
}

QCoro::Task<> JsonStore::store(QString key, QString text) {
    const bool stored = co_await m_storage.setString(key, std::move(text));
    if (!stored) throw std::runtime_error("Failed to store " + key.toStdString());
}

// The preferences store reports a failed write as false; these operations
// pass it on to the caller as an exception. (The result is named first:
// GCC 12 never frees the frame of a coroutine that awaits inside an `if`
// condition and then throws from its body.)
QCoro::Task<> JsonStore::setFlag(QString key) {
    const bool stored = co_await m_storage.setBool(key, true);
    if (!stored) throw std::runtime_error("Failed to store " + key.toStdString());
}

bool JsonStore::hasFlag(const QString &key) const { return m_storage.getBool(key).value_or(false); }

QCoro::Task<> JsonStore::remove(QString key) {
    const bool removed = co_await m_storage.remove(key);
    if (!removed) throw std::runtime_error("Failed to remove " + key.toStdString());
}

QCoro::Task<> JsonStore::wipeAllPersistedData() {
    for (const auto &key : wipeKeys()) co_await remove(key);
}

} // namespace corvanell
