#include "features/memory/services/user_model_service.h"

#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvanell {

namespace {
const AppLogger log("UserModel");
}

QStringList UserModelState::stringList(const QString &section) const {
    QStringList out;
    const auto value = conclusions.value(section);
    if (!value.isArray()) return out;
    for (const auto &item : value.toArray())
        if (item.isString()) out.append(item.toString());
    return out;
}

UserModelState UserModelState::fromJson(const QJsonObject &json) {
    UserModelState s;
    if (json.value(QStringLiteral("conclusions")).isObject())
        s.conclusions = json.value(QStringLiteral("conclusions")).toObject();
    const auto version = json.value(QStringLiteral("version"));
    if (version.isDouble()) s.version = qint64(version.toDouble());
    if (json.value(QStringLiteral("last_updated_at")).isString())
        s.lastUpdatedAt = json.value(QStringLiteral("last_updated_at")).toString();
    s.exists = json.value(QStringLiteral("exists")) == QJsonValue(true);
    return s;
}

QCoro::Task<UserModelState> UserModelService::fetch() {
    if (!m_api.isAvailable()) co_return UserModelState{};
    try {
        const HttpResponse response = co_await m_api.http().get(QStringLiteral("/memory/user-model"));
        const QJsonDocument doc = response.json();
        co_return doc.isObject() ? UserModelState::fromJson(doc.object()) : UserModelState{};
    } catch (...) {  // the user model is optional to a turn: an empty one
        log.warning(QStringLiteral("fetch failed: ") + currentExceptionText());
    }
    co_return UserModelState{};
}

} // namespace corvanell
