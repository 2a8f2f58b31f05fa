/*
 * Presents the agent templates as cards and turns a chosen one into an agent. Attaching holds the
 * template list, fills the rows and then re-syncs them on each state change, before `changed` is
 * emitted. Adding runs as a detached coroutine: the list notifier does the cloning and hands back
 * the new agent's id, which becomes the route to its settings.
 */
#include "features/agents/viewmodels/agent_template_gallery_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_template_list_notifier.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {
constexpr qsizetype kToolChips = 4;
}

// With six tools the result is the model, four tools and "+2 more"; with exactly four there is no
// last chip. `mid` copes with shorter lists, so a template without tools gives the model alone.
QStringList templateChips(const AgentTemplate &t) {
    QStringList chips{t.modelId};
    chips.append(t.enabledTools.mid(0, kToolChips));
    if (t.enabledTools.size() > kToolChips)
        chips.append(QStringLiteral("+%1 more").arg(t.enabledTools.size() - kToolChips));
    return chips;
}

namespace {

QList<RowListModel<AgentTemplate>::Role> templateRoles() {
    return {
        {"id", [](const AgentTemplate &t) { return t.id; }},
        {"name", [](const AgentTemplate &t) { return t.name; }},
        {"role", [](const AgentTemplate &t) { return t.role; }},
        {"description", [](const AgentTemplate &t) { return t.description; }},
        {"iconName", [](const AgentTemplate &t) { return t.iconName; }},
        {"installs", [](const AgentTemplate &t) { return t.installCount; }},
        {"author", [](const AgentTemplate &t) { return QStringLiteral("By ") + t.authorName; }},
        {"chips", [](const AgentTemplate &t) { return templateChips(t); }},
    };
}

} // namespace

AgentTemplateGalleryModel::AgentTemplateGalleryModel(QObject *parent) : QObject(parent), m_templates(templateRoles()) {}

AgentTemplateGalleryModel::AgentTemplateGalleryModel(Container &container, QObject *parent)
    : QObject(parent), m_templates(templateRoles()) {
    attach(container);
}

AgentTemplateGalleryModel::~AgentTemplateGalleryModel() = default;

void AgentTemplateGalleryModel::classBegin() {
    // Guards against a second `attach`, which would add another `stateChanged` connection when the
    // container came through the constructor.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void AgentTemplateGalleryModel::attach(Container &container) {
    m_container = &container;
    m_list = container.hold(agentTemplateListProvider);
    // Shared by the first fill and the signal handler. It captures only `this` and looks up the
    // list on each call, so the copy kept in the connection does not go stale; the connection
    // itself ends with this object.
    const auto sync = [this] {
        const QList<AgentTemplate> *list = m_list ? m_list->state().value() : nullptr;
        m_templates.sync(list ? *list : QList<AgentTemplate>(), [](const AgentTemplate &t) { return t.id; });
    };
    connect(m_list.get(), &AsyncNotifierBase::stateChanged, this, [this, sync] {
        sync();
        Q_EMIT changed();
    });
    // A list that has already loaded may not signal again, so its value is taken now.
    sync();
}

bool AgentTemplateGalleryModel::loading() const { return m_list && m_list->state().isLoading(); }

QString AgentTemplateGalleryModel::error() const {
    return m_list && m_list->state().hasError() ? m_list->state().error() : QString();
}

void AgentTemplateGalleryModel::add(const QString &templateId) { detach(addTask(templateId), "TemplateGallery"); }

QCoro::Task<> AgentTemplateGalleryModel::addTask(QString templateId) {
    if (!m_list || !m_container) co_return;
    QPointer self = this;
    // List and router are held locally because the model, with its members, may be gone when the
    // await returns. Taking the router beforehand also means the container is not needed
    // afterwards.
    auto list = m_list;
    auto router = m_container->hold(routerProvider);
    const std::optional<QString> agentId = co_await list->cloneToAgent(templateId);
    // No id means that no template matched. If the model has gone, the agent is still created but
    // navigation is dropped.
    if (!self || !agentId) co_return;
    router->push(QStringLiteral("/agents/") + *agentId);
}

} // namespace corvanell
