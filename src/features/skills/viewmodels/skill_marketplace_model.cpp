/*
 * Shows a skill catalogue, the user's own skills and the agents as three row lists, and carries
 * out installing, creating and opening skills. attach takes the shared filter and the two list
 * notifiers from the container; each later change signal rebuilds the matching rows through
 * syncCatalog, syncCustom or syncAgents. Lookups such as isInstalled read the notifiers' current
 * state, not the rows. Nothing works until attach has run, from the container constructor or from
 * classBegin, so most methods first test for a null pointer and then return an empty value or do
 * nothing.
 */
#include "features/skills/viewmodels/skill_marketplace_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/integrations/viewmodels/integrations_notifier.h"
#include "features/skills/models/skill_catalog.h"
#include "features/skills/viewmodels/custom_skill_list_notifier.h"

#include <QQmlEngine>

namespace corvanell {

// Each role list has to match the keys of the maps built in the sync method for that model. A new
// column needs both places changed.
SkillMarketplaceModel::SkillMarketplaceModel(QObject *parent)
    : QObject(parent),
      m_catalog(mapRoles({"id", "name", "description", "category", "iconName", "sectionStart"})),
      m_custom(mapRoles({"id", "name", "subtitle"})),
      m_agents(mapRoles({"id", "name"})) {}

SkillMarketplaceModel::SkillMarketplaceModel(Container &container, QObject *parent) : SkillMarketplaceModel(parent) {
    attach(container);
}

SkillMarketplaceModel::~SkillMarketplaceModel() = default;

// QML calls this before it assigns properties, so a search text bound in QML already finds
// m_filter. The engine is not yet known in the constructor, which is why attaching waits until
// here. An object built with a container is already attached and keeps it.
void SkillMarketplaceModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void SkillMarketplaceModel::attach(Container &container) {
    m_container = &container;
    // The filter is held once and not taken again in bind, so the search text and the category
    // stay in place when the per-user lists are replaced.
    m_filter = container.hold(skillCatalogFilterProvider);
    connect(m_filter.get(), &SkillCatalogFilter::changed, this, [this] {
        syncCatalog();
        Q_EMIT filterChanged();
    });
    // A user switch drops the per-user lists: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // Queued, so bind runs from the event loop after the container has finished its signal,
        // not in the middle of the invalidation. If both providers are invalidated, bind runs
        // twice, which is harmless because it drops its old links first.
        if (provider == &customSkillListProvider || provider == &agentListProvider)
            QMetaObject::invokeMethod(this, &SkillMarketplaceModel::bind, Qt::QueuedConnection);
    });
    syncCatalog();
    bind();
}

void SkillMarketplaceModel::bind() {
    // Old links go first. Otherwise a notifier kept alive elsewhere could still trigger a sync,
    // and a repeated bind on the same notifier would sync twice for each change.
    for (const auto &link : m_links) disconnect(link);
    m_links.clear();
    if (!m_container) return;
    m_customList = m_container->hold(customSkillListProvider);
    m_agentList = m_container->hold(agentListProvider);
    m_links << connect(m_customList.get(), &AsyncNotifierBase::stateChanged, this, &SkillMarketplaceModel::syncCustom)
            << connect(m_agentList.get(), &AsyncNotifierBase::stateChanged, this, &SkillMarketplaceModel::syncAgents);
    // stateChanged reports only later changes, so the state the notifiers have now is copied once
    // by hand.
    syncCustom();
    syncAgents();
}

QString SkillMarketplaceModel::search() const { return m_filter ? m_filter->search() : QString(); }

void SkillMarketplaceModel::setSearch(const QString &text) {
    if (m_filter) m_filter->setSearch(text);
}

// The filter stores no choice as nullopt while QML sees an empty string; chooseCategory makes the
// reverse conversion.
QString SkillMarketplaceModel::category() const {
    return m_filter ? m_filter->category().value_or(QString()) : QString();
}

QStringList SkillMarketplaceModel::categories() const { return skillCategories(skillCatalog()); }

// Tests the pointer to the list, not its length: a user with no agents counts as loaded, while a
// list without a value yet does not.
bool SkillMarketplaceModel::agentsLoaded() const { return m_agentList && m_agentList->state().value(); }

void SkillMarketplaceModel::chooseCategory(const QString &category) {
    if (m_filter) m_filter->setCategory(category.isEmpty() ? std::nullopt : std::optional<QString>(category));
}

// Flattens the category sections into one run of rows, keeping the section order. Sections holding
// a, b and then c become rows a, b, c, with sectionStart true for a and c, so a view can draw
// headings from a flat list.
void SkillMarketplaceModel::syncCatalog() {
    QList<QVariantMap> rows;
    if (m_filter)
        for (const auto &section : skillsByCategory(skillCatalog(), m_filter->search(), m_filter->category()))
            for (const auto &s : section.second)
                rows.append({{"id", s.id},
                             {"sectionStart", s.id == section.second.first().id},
                             {"sectionStart", s.id == section.second.first().id},
                             {"name", s.name},
                             {"description", s.description},
                             {"category", s.category},
                             {"iconName", s.iconName}});
    m_catalog.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
}

// Without a loaded list the rows become empty, so after a user switch the former user's skills do
// not stay on screen while the new list loads.
void SkillMarketplaceModel::syncCustom() {
    QList<QVariantMap> rows;
    if (const auto *list = m_customList ? m_customList->state().value() : nullptr)
        for (const auto &s : *list) {
            // A description wins; without one the step count stands in, giving "0 steps", "1 step"
            // or "3 steps".
            const QString subtitle =
                !s.description.isEmpty() ? s.description
                : QString::number(s.steps.size()) + (s.steps.size() == 1 ? QStringLiteral(" step") : QStringLiteral(" steps"));
            rows.append({{"id", s.id}, {"name", s.name}, {"subtitle", subtitle}});
        }
    m_custom.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
}

void SkillMarketplaceModel::syncAgents() {
    QList<QVariantMap> rows;
    if (const auto *list = m_agentList ? m_agentList->state().value() : nullptr)
        for (const auto &a : *list) rows.append({{"id", a.id}, {"name", a.name}});
    m_agents.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
    // Emitted even when the rows are unchanged: agentsLoaded may have turned true for an empty
    // list, and the installed skills that isInstalled reads are not part of any row.
    Q_EMIT agentsChanged();
}

// An unknown id gives an empty map. The connection states are those at the time of the call; the
// returned map does not follow later changes, so a view has to ask again.
QVariantMap SkillMarketplaceModel::skillDetail(const QString &skillId) const {
    for (const auto &s : skillCatalog()) {
        if (s.id != skillId) continue;
        QVariantList integrations;
        // Each requirement by the connectable app's name and status; an id
        // no app has shows as it is, not connected.
        const IntegrationsNotifier *apps = m_container ? &m_container->read(integrationsProvider) : nullptr;
        for (const auto &id : s.integrations) {
            const auto app = apps ? apps->integration(id) : std::nullopt;
            integrations.append(QVariantMap{{"id", id},
                                            {"label", app ? app->name : id},
                                            {"connected", app && app->isConnected()}});
        }
        return {{"id", s.id},
                {"name", s.name},
                {"author", QStringLiteral("by ") + s.author},
                {"description", s.description},
                {"schedule", s.schedule},
                {"iconName", s.iconName},
                {"integrations", integrations}};
    }
    return {};
}

// False also covers an unknown agent and a list that has not loaded, so check agentsLoaded where
// the difference matters.
bool SkillMarketplaceModel::isInstalled(const QString &skillId, const QString &agentId) const {
    if (const auto *list = m_agentList ? m_agentList->state().value() : nullptr)
        for (const auto &a : *list)
            if (a.id == agentId) return a.installedSkills.contains(skillId);
    return false;
}

QString SkillMarketplaceModel::agentName(const QString &agentId) const {
    if (const auto *list = m_agentList ? m_agentList->state().value() : nullptr)
        for (const auto &a : *list)
            if (a.id == agentId) return a.name;
    return {};
}

void SkillMarketplaceModel::setInstalled(const QString &skillId, const QString &agentId, bool installed) {
    detach(setInstalledTask(skillId, agentId, installed), "SkillMarketplace");
}

// The ids are taken by value because the coroutine outlives the call that started it; references
// could dangle after the first wait.
QCoro::Task<> SkillMarketplaceModel::setInstalledTask(QString skillId, QString agentId, bool installed) {
    QPointer self(this);
    // The local copy keeps this notifier alive across the wait even if bind replaces m_agentList
    // meanwhile. The QPointer covers the other case, the model itself being destroyed before the
    // write completes.
    auto list = m_agentList;
    if (!list) co_return;
    // The notifier takes the agent first and the skill second, the opposite of this method. Both
    // are strings, so the compiler would not notice a swap.
    co_await list->setSkillInstalled(agentId, skillId, installed);
    if (self) Q_EMIT self->installFinished();
}

void SkillMarketplaceModel::buildYourOwn() { detach(buildYourOwnTask(), "SkillMarketplace"); }

// The route contains the new skill's id, so the page can open only after createEmpty has
// completed. Model and container are both checked again after the wait, since either may be gone
// by then.
QCoro::Task<> SkillMarketplaceModel::buildYourOwnTask() {
    QPointer self(this);
    auto list = m_customList;
    if (!list || !m_container) co_return;
    const CustomSkill created = co_await list->createEmpty();
    if (!self || !self->m_container) co_return;
    self->m_container->read(routerProvider).push(QStringLiteral("/skills/builder/") + created.id);
}

void SkillMarketplaceModel::openCustomSkill(const QString &skillId) {
    if (m_container) m_container->read(routerProvider).push(QStringLiteral("/skills/builder/") + skillId);
}

} // namespace corvanell
