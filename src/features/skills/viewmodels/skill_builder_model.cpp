/*
 * Drives the screen that edits and test-runs one step-based skill. `attach` takes the container
 * and `bind` the list notifier, whose state changes call `sync` to copy the chosen skill and
 * rebuild the step rows. Edits don't touch that copy: they go to the notifier, and its reload
 * brings the result back through `sync`. The coroutines guard the model with a QPointer, as it can
 * be destroyed during an await. A test run evaluates the steps against the tool registry and
 * reports by signal.
 */
#include "features/skills/viewmodels/skill_builder_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "core/utils/clock.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/skills/services/skill_evaluator.h"
#include "features/skills/skills_log.h"
#include "features/skills/viewmodels/custom_skill_list_notifier.h"

#include <QQmlEngine>

namespace corvanell {

namespace {
const AppLogger skillBuilderModelLog(lcSkills, "SkillBuilder");

// `branch` isn't accepted although it is a step kind, so `addStepTask` ends without a change when
// given that name.
std::optional<SkillStepType> stepTypeNamed(const QString &name) {
    if (name == QLatin1String("trigger")) return SkillStepType::trigger;
    if (name == QLatin1String("condition")) return SkillStepType::condition;
    if (name == QLatin1String("action")) return SkillStepType::action;
    if (name == QLatin1String("output")) return SkillStepType::output;
    return std::nullopt;
}

// The agent a manual run acts as; never stored.
Agent manualRunAgent(const QDateTime &now) {
    Agent a(QStringLiteral("manual-run"), QStringLiteral("Manual run"), now);
    a.role = QStringLiteral("Direct user action");
    a.modelId = QStringLiteral("claude-sonnet-4-6");
    // The list is fixed: a tool added to the registry isn't enabled for manual runs until it is
    // named here too.
    a.enabledTools = {"calculator",       "current_time", "memory_remember", "memory_recall",
                      "web_search",       "browser_navigate", "browser_read", "browser_click",
                      "browser_fill",     "browser_screenshot"};
    a.permissions.canSendMessages = true;
    a.permissions.canModifyFiles = true;
    a.permissions.canSpendMoney = false;
    a.permissions.canDelegate = true;
    return a;
}

} // namespace

QString skillStepSummary(const SkillStep &step) {
    switch (step.kind) {
    case SkillStepKind::trigger:
        return QStringLiteral("When: ") + triggerKindName(step.triggerKind);
    case SkillStepKind::condition:
        return step.expression.isEmpty() ? QStringLiteral("No condition set") : QStringLiteral("If: ") + step.expression;
    case SkillStepKind::action:
        return step.actionId.isEmpty() ? QStringLiteral("No action chosen") : QStringLiteral("Do: ") + step.actionId;
    case SkillStepKind::output:
        return QStringLiteral("Send to: ") + outputChannelName(step.channel);
    case SkillStepKind::branch:
        return QString::number(step.branches.size()) + QStringLiteral(" branches");
    }
    // Reached only by a value outside the enum. Leaving out a `default` lets the compiler warn
    // when a new kind has no case.
    return {};
}

// These role names must match the keys of the rows built in `sync`.
SkillBuilderModel::SkillBuilderModel(QObject *parent)
    : QObject(parent), m_steps(mapRoles({"id", "kind", "name", "summary"})) {}

SkillBuilderModel::SkillBuilderModel(Container &container, QObject *parent) : SkillBuilderModel(parent) {
    attach(container);
}

SkillBuilderModel::~SkillBuilderModel() = default;

void SkillBuilderModel::classBegin() {
    // A container given to the constructor is already attached; attaching again would connect its
    // signal twice.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void SkillBuilderModel::attach(Container &container) {
    m_container = &container;
    // The rebind is queued, so it runs from the event loop once this signal has returned, and
    // `hold` then fetches the current notifier.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &customSkillListProvider)
            QMetaObject::invokeMethod(this, &SkillBuilderModel::bind, Qt::QueuedConnection);
    });
    bind();
}

void SkillBuilderModel::bind() {
    // A running task may still hold the old notifier, whose changes would go on calling `sync` if
    // the link stayed.
    disconnect(m_link);
    if (!m_container) return;
    m_list = m_container->hold(customSkillListProvider);
    m_link = connect(m_list.get(), &AsyncNotifierBase::stateChanged, this, &SkillBuilderModel::sync);
    sync();
}

void SkillBuilderModel::setSkillId(const QString &id) {
    if (id == m_skillId) return;
    m_skillId = id;
    sync();
}

void SkillBuilderModel::sync() {
    // There is no skill while the list hasn't loaded or when the id is unknown; the rows are then
    // empty, and `changed` is still sent.
    m_skill = m_list ? m_list->byId(m_skillId) : std::nullopt;
    QList<QVariantMap> rows;
    if (m_skill)
        for (const auto &step : m_skill->steps)
            rows.append({{"id", step.id},
                         {"kind", skillStepKindName(step.kind)},
                         {"name", step.name},
                         {"summary", skillStepSummary(step)}});
    // The step id is the key of a row, so a renamed or moved step can be recognised as the same
    // one.
    m_steps.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
    Q_EMIT changed();
}

void SkillBuilderModel::setName(const QString &text) {
    // Equal text is dropped, so a field that reports its unchanged value causes no write and no
    // reload.
    if (m_list && m_skill && text != m_skill->name)
        detach(m_list->updateMeta(m_skillId, text, std::nullopt), "SkillBuilder");
}

void SkillBuilderModel::setDescription(const QString &text) {
    if (m_list && m_skill && text != m_skill->description)
        detach(m_list->updateMeta(m_skillId, std::nullopt, text), "SkillBuilder");
}

void SkillBuilderModel::addStep(const QString &type) { detach(addStepTask(type), "SkillBuilder"); }

QCoro::Task<> SkillBuilderModel::addStepTask(QString type) {
    QPointer self(this);
    // The local pointer keeps this notifier alive through the await, even if `bind` replaces
    // `m_list` meanwhile.
    auto list = m_list;
    const auto kind = stepTypeNamed(type);
    if (!list || !kind) co_return;
    co_await list->addStep(m_skillId, *kind);
    if (self) Q_EMIT self->stepAdded();
}

void SkillBuilderModel::removeStep(const QString &stepId) {
    if (m_list) detach(m_list->removeStep(m_skillId, stepId), "SkillBuilder");
}

void SkillBuilderModel::moveStep(int oldIndex, int newIndex) {
    if (m_list) detach(m_list->reorderSteps(m_skillId, oldIndex, newIndex), "SkillBuilder");
}

QVariantMap SkillBuilderModel::stepDetail(const QString &stepId) const {
    if (!m_skill) return {};
    for (const auto &s : m_skill->steps) {
        if (s.id != stepId) continue;
        // The keys are filled in whatever the step's kind; `saveStepTask` reads back the ones that
        // fit it, so the names must agree in both places.
        return {{"id", s.id},
                {"kind", skillStepKindName(s.kind)},
                {"name", s.name},
                {"triggerKind", triggerKindName(s.triggerKind)},
                {"expression", s.expression},
                {"actionId", s.actionId},
                {"channel", outputChannelName(s.channel)},
                {"template", s.templateText}};
    }
    return {};
}

void SkillBuilderModel::saveStep(const QString &stepId, const QString &name, const QVariantMap &fields) {
    detach(saveStepTask(stepId, name, fields), "SkillBuilder");
}

QCoro::Task<> SkillBuilderModel::saveStepTask(QString stepId, QString name, QVariantMap fields) {
    QPointer self(this);
    auto list = m_list;
    if (!list || !m_skill) co_return;
    std::optional<SkillStep> found;
    for (const auto &s : m_skill->steps)
        if (s.id == stepId) found = s;
    if (!found) co_return;
    // Works on a copy, so what the form doesn't cover is kept and the model's own skill stays as
    // loaded until the reload.
    SkillStep step = *found;
    const QString trimmed = name.trimmed();
    switch (step.kind) {
    case SkillStepKind::trigger: {
        const QString kind = fields.value(QStringLiteral("triggerKind")).toString();
        // A name that matches none of the three kinds leaves the step's trigger as it was.
        for (auto k : {TriggerKind::schedule, TriggerKind::event, TriggerKind::manual})
            if (triggerKindName(k) == kind) step.triggerKind = k;
        break;
    }
    case SkillStepKind::condition:
        // A missing key reads as an empty string, so leaving out `expression` clears it; an action
        // id and an output template behave the same way.
        step.expression = fields.value(QStringLiteral("expression")).toString();
        break;
    case SkillStepKind::action:
        step.actionId = fields.value(QStringLiteral("actionId")).toString();
        break;
    case SkillStepKind::output: {
        const QString channel = fields.value(QStringLiteral("channel")).toString();
        // As with triggers, an unknown channel name keeps the old channel.
        for (auto c : {OutputChannel::chat, OutputChannel::notification, OutputChannel::canvas})
            if (outputChannelName(c) == channel) step.channel = c;
        step.templateText = fields.value(QStringLiteral("template")).toString();
        break;
    }
    // A branch step has no editable fields here; the name below is all that changes.
    case SkillStepKind::branch:
        break;
    }
    // A name of only spaces keeps the old one, and surrounding spaces are dropped: `  Send ` is
    // stored as `Send`.
    step = step.rename(trimmed.isEmpty() ? step.name : trimmed);
    co_await list->updateStep(m_skillId, step);
    if (self) Q_EMIT self->stepSaved();
}

void SkillBuilderModel::deleteSkill() { detach(deleteSkillTask(), "SkillBuilder"); }

QCoro::Task<> SkillBuilderModel::deleteSkillTask() {
    QPointer self(this);
    auto list = m_list;
    if (!list) co_return;
    const QString id = m_skillId;
    co_await list->deleteSkill(id);
    // Leaves the builder only after the deletion has finished; if it throws, this line isn't
    // reached and the screen stays.
    if (self && self->m_container) self->m_container->read(routerProvider).go(QStringLiteral("/skills"));
}

void SkillBuilderModel::run() { detach(runTask(), "SkillBuilder"); }

QCoro::Task<> SkillBuilderModel::runTask() {
    QPointer self(this);
    // `m_running` is set below before the first await, so a second call during a run ends here.
    if (!m_container || !m_skill || m_running) co_return;
    Container *container = m_container;
    // The run gets its own copy of the steps, because `sync` can replace `m_skill` while tools are
    // working; edits made meanwhile don't affect it.
    const QList<SkillStep> steps = m_skill->steps;
    const AgentToolRegistry registry = container->read(agentToolRegistryProvider);
    ToolInvocation invocation{manualRunAgent(container->read(clockProvider).now()), OrderedJson::object(),
                              ServiceReader(container)};
    m_running = true;
    Q_EMIT runningChanged();
    SkillEvalResult result;
    try {
        result = co_await evaluateSkill(std::move(invocation), registry, steps);
    } catch (...) {
        // A tool that threw: no dialog, as for any failed manual run.
        skillBuilderModelLog.warning(QStringLiteral("A skill test run threw: ") + currentExceptionText());
        // The flag has to be cleared on this path too, or the guard at the top would refuse later
        // runs.
        if (self) {
            self->m_running = false;
            Q_EMIT self->runningChanged();
        }
        throw;
    }
    if (!self) co_return;
    // Cleared before `runFinished`, so a handler of that signal can start the next run.
    self->m_running = false;
    Q_EMIT self->runningChanged();
    // Output wins over an error: a failed run with output `3 rows` and error `timeout` shows `3
    // rows` under the title `Skill failed`. The fixed text appears when there is neither.
    const QString text = !result.output.isEmpty() ? result.output
                         : result.error          ? *result.error
                                                 : QStringLiteral("No output.");
    Q_EMIT self->runFinished(result.success ? QStringLiteral("Skill completed") : QStringLiteral("Skill failed"), text);
}

} // namespace corvanell
