#include "features/agents/repositories/agent_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

namespace corvanell {

AgentRepository::AgentRepository(LocalStorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage) {}

QCoro::Task<QList<QJsonObject>> AgentRepository::getAgents() {
    QList<QJsonObject> agents;
    const auto text = m_storage.getString(kStorageKey);
    if (!text || text->isEmpty()) co_return agents;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        throw std::runtime_error("stored agents cannot be read");
    }
    for (const auto &value : doc.array()) {
        if (value.isObject()) agents.append(value.toObject());
    }
    co_return agents;
}

} // namespace corvanell
