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

QStringList templateChips(const AgentTemplate &t) {
    QStringList chips{t.modelId};
    chips.append(t.enabledTools.mid(0, kToolChips));
    if (t.enabledTools.size() > kToolChips)
        chips.append(QStringLiteral("+%1 more").arg(t.enabledTools.size() - kToolChips));
    return chips;
}

AgentTemplateGalleryModel::AgentTemplateGalleryModel(QObject *parent) : QObject(parent) {}

AgentTemplateGalleryModel::AgentTemplateGalleryModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

AgentTemplateGalleryModel::~AgentTemplateGalleryModel() = default;

void AgentTemplateGalleryModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void AgentTemplateGalleryModel::attach(Container &container) {
    m_container = &container;
    m_list = container.hold(agentTemplateListProvider);
    connect(m_list.get(), &AsyncNotifierBase::stateChanged, this, &AgentTemplateGalleryModel::changed);
}

bool AgentTemplateGalleryModel::loading() const { return m_list && m_list->state().isLoading(); }

QString AgentTemplateGalleryModel::error() const {
    return m_list && m_list->state().hasError() ? m_list->state().error() : QString();
}

QVariantList AgentTemplateGalleryModel::templates() const {
    QVariantList out;
    const QList<AgentTemplate> *list = m_list ? m_list->state().value() : nullptr;
    if (!list) return out;
    for (const auto &t : *list)
        out.append(QVariantMap{{QStringLiteral("id"), t.id},
                               {QStringLiteral("name"), t.name},
                               {QStringLiteral("role"), t.role},
                               {QStringLiteral("description"), t.description},
                               {QStringLiteral("iconName"), t.iconName},
                               {QStringLiteral("installs"), t.installCount},
                               {QStringLiteral("author"), QStringLiteral("By ") + t.authorName},
                               {QStringLiteral("chips"), templateChips(t)}});
    return out;
}

void AgentTemplateGalleryModel::add(const QString &templateId) { detach(addTask(templateId), "TemplateGallery"); }

QCoro::Task<> AgentTemplateGalleryModel::addTask(QString templateId) {
    if (!m_list || !m_container) co_return;
    QPointer self = this;
    auto list = m_list;
    auto router = m_container->hold(routerProvider);
    const std::optional<QString> agentId = co_await list->cloneToAgent(templateId);
    if (!self || !agentId) co_return;
    router->push(QStringLiteral("/agents/") + *agentId);
}

} // namespace corvanell
