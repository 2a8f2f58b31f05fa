/*
 * Keeps the template list in memory after the first load and writes the whole list back on each
 * change. The public methods all go through templates() first, which loads or seeds the list;
 * save() relies on that, as it dereferences m_templates without a check.
 */
#include "features/agents/repositories/agent_template_repository.h"

#include <stdexcept>

namespace corvanell {

QCoro::Task<QList<AgentTemplate> *> MockAgentTemplateRepository::templates() {
    if (m_templates) co_return &*m_templates;
    QList<AgentTemplate> loaded = m_store.loadList(kStorageKey, &AgentTemplate::fromJson);
    // An empty list alone is not enough: once the flag is set, an empty store stays empty.
    const bool seed = loaded.isEmpty() && !m_store.hasFlag(kSeededFlag);
    if (seed) loaded = seedAgentTemplates(m_clock.now());
    m_templates = std::move(loaded);
    if (seed) {
        co_await m_store.saveList(kStorageKey, *m_templates, &AgentTemplate::toJson);
        // Set only after the list is saved, so if that save throws, a later repository can seed
        // again.
        co_await m_store.setFlag(kSeededFlag);
    }
    co_return &*m_templates;
}

QCoro::Task<> MockAgentTemplateRepository::save() {
    co_await m_store.saveList(kStorageKey, *m_templates, &AgentTemplate::toJson);
}

QCoro::Task<QList<AgentTemplate>> MockAgentTemplateRepository::list() {
    const QList<AgentTemplate> *all = co_await templates();
    co_return QList<AgentTemplate>(*all);
}

namespace {
std::optional<AgentTemplate> findTemplate(const QList<AgentTemplate> &all, const QString &id) {
    for (const auto &t : all)
        if (t.id == id) return t;
    return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<AgentTemplate>> MockAgentTemplateRepository::get(QString id) {
    const QList<AgentTemplate> *all = co_await templates();
    co_return findTemplate(*all, id);
}

QCoro::Task<AgentTemplate> MockAgentTemplateRepository::publish(AgentTemplate agentTemplate) {
    QList<AgentTemplate> *all = co_await templates();
    // Ids are not checked here. With a duplicate, get and update find the newly published
    // template, as it comes first.
    all->prepend(agentTemplate);
    co_await save();
    co_return agentTemplate;
}

QCoro::Task<AgentTemplate> MockAgentTemplateRepository::update(AgentTemplate agentTemplate) {
    QList<AgentTemplate> *all = co_await templates();
    const auto it = std::find_if(all->begin(), all->end(),
                                 [&](const AgentTemplate &t) { return t.id == agentTemplate.id; });
    if (it == all->end()) throw std::runtime_error("Template not found");
    *it = agentTemplate;
    co_await save();
    co_return agentTemplate;
}

} // namespace corvanell
