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

QCoro::Task<> AgentRepository::updateAgent(Agent agent) {
    const auto text = m_storage.getString(kStorageKey);
    OrderedJson list = OrderedJson::array();
    if (text && !text->isEmpty()) {
        list = parseOrderedJson(*text);
        if (!list.is_array()) throw std::runtime_error("stored agents cannot be read");
    }
    const std::string id = agent.id.toStdString();
    bool found = false;
    for (auto &element : list) {
        const auto it = element.is_object() ? element.find("id") : element.end();
        if (element.is_object() && it != element.end() && it->is_string() && it->get<std::string>() == id) {
            element = agent.toJson();
            found = true;
            break;
        }
    }
    if (!found) throw std::runtime_error("Agent not found");
    if (!co_await m_storage.setString(kStorageKey, toCompactText(list)))
        throw std::runtime_error("the agents could not be saved");
}

} // namespace corvanell
