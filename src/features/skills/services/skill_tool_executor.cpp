/*
 * Presents a custom skill as a tool that an agent can call. definition derives the permission and
 * capability from the tools the skill's actions refer to, and execute seeds variables from the
 * "context" input, hands the steps to evaluateSkill and turns the outcome into a ToolResult. The
 * evaluator checks no permissions itself, so the definition is where the needs of the nested tools
 * show.
 */
#include "features/skills/services/skill_tool_executor.h"

#include "core/utils/logger.h"
#include "features/skills/services/skill_evaluator.h"
#include "features/skills/skills_log.h"

#include <QLocale>

namespace corvanell {

namespace {
const AppLogger skillToolExecutorLog(lcSkills, "SkillTool");

// Descends into every branch, since which one runs is known only during execution, and includes
// disabled steps. The pointers refer into the given steps, so that list must stay alive and
// unchanged while they are used.
void collectActions(const QList<SkillStep> &steps, QList<const SkillStep *> &out) {
    for (const SkillStep &step : steps) {
        if (step.kind == SkillStepKind::action) out.append(&step);
        if (step.kind == SkillStepKind::branch)
            for (const auto &branch : step.branches) collectActions(branch, out);
    }
}

} // namespace

ToolDefinition SkillToolExecutor::definition() const {
    ToolPermission permission = ToolPermission::none;
    ToolCapability capability = ToolCapability::read;
    QList<const SkillStep *> actions;
    collectActions(m_skill.steps, actions);
    for (const SkillStep *step : actions) {
        const ToolExecutorPtr executor = m_registry.find(step->actionId);
        // An unknown tool adds nothing to the requirements; reaching that step during a run stops
        // the skill with an error.
        if (!executor) continue;
        const ToolDefinition d = executor->definition();
        // std::max compares enumerators by their values, so both enums must run from the weakest
        // to the strongest for the strictest need to win.
        permission = std::max(permission, d.permission);
        capability = std::max(capability, d.capability);
    }
    OrderedJson context = OrderedJson::object();
    context["type"] = "object";
    context["description"] =
        "Optional key-value pairs to seed the skill's context. Keys should match what the skill steps expect "
        "(e.g. \"query\", \"count\").";
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    schema["properties"]["context"] = context;
    const QString description = m_skill.description.isEmpty()
                                    ? QStringLiteral("Run the \"") + m_skill.name + QStringLiteral("\" custom skill.")
                                    : m_skill.name + QStringLiteral(": ") + m_skill.description;
    return {name(), description, schema, permission, capability};
}

// Variables are plain text, so each JSON type needs a spelling that conditions can compare: true
// becomes "true" and matches "flag == true". Floating-point values use the shortest form that
// reads back the same, so 0.1 stays "0.1" and 2.0 becomes "2".
QString SkillToolExecutor::contextValueText(const OrderedJson &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_float()) return QString::number(value.get<double>(), 'g', QLocale::FloatingPointShortest);
    return toCompactText(value);
}

QCoro::Task<ToolResult> SkillToolExecutor::execute(ToolInvocation invocation) {
    // These copies live in the coroutine frame, so nothing is read from the executor after a wait.
    const CustomSkill skill = m_skill;
    const AgentToolRegistry registry = m_registry;
    try {
        SkillVariables variables;
        // Must run before the invocation is moved into evaluateSkill. Input of another shape, or
        // without a context object, just leaves the variables empty.
        if (invocation.input.is_object()) {
            const auto it = invocation.input.find("context");
            if (it != invocation.input.end() && it->is_object())
                for (auto entry = it->begin(); entry != it->end(); ++entry)
                    variables.insert(QString::fromStdString(entry.key()), contextValueText(entry.value()));
        }
        QList<SkillStep> steps = skill.steps;
        const SkillEvalResult result =
            co_await evaluateSkill(std::move(invocation), registry, std::move(steps), std::move(variables));
        if (result.success) {
            // Also reached when the output steps rendered only whitespace, because the evaluator
            // trims it away.
            if (result.output.isEmpty())
                co_return ToolResult::success(QStringLiteral("Skill \"") + skill.name +
                                              QStringLiteral("\" completed successfully (no output steps)."));
            co_return ToolResult::success(result.output);
        }
        // Only the stop message is passed on; output gathered before the stop is dropped.
        co_return ToolResult::error(result.error.value_or(QStringLiteral("Skill \"") + skill.name +
                                                          QStringLiteral("\" failed.")));
    } catch (...) {
        // An exception from a nested tool passes through the evaluator and ends here, so the
        // caller gets an error result instead.
        skillToolExecutorLog.warning(QStringLiteral("Skill %1 threw: %2").arg(skill.id, currentExceptionText()));
        co_return ToolResult::error(QStringLiteral("Skill \"") + skill.name + QStringLiteral("\" threw an exception: ") +
                                    currentExceptionText());
    }
}

} // namespace corvanell
