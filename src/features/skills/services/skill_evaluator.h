#pragma once

#include "features/agents/services/agent_tool_registry.h"
#include "features/skills/models/custom_skill.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One decided condition; with `error` the expression could not be decided
// and `value` is false.
struct ConditionResult {
    bool value = false;
    std::optional<QString> error;
    static ConditionResult err(QString message) { return {false, std::move(message)}; }
};

struct SkillEvalResult {
    bool success = false;
    QString output;
    std::optional<QString> error;  // why the walk stopped (only when not successful)
    SkillVariables variables;      // as the walk left them
};

// "<variable> <op> <literal>" with the first of contains, >=, <=, !=, ==, >, <
// found in the text; numeric when both sides read as numbers. Never throws.
ConditionResult evaluateCondition(const QString &expression, const SkillVariables &variables);

// Every "{{word}}" (ASCII letters, digits, underscore) replaced by that
// variable's text in one pass; a word without a variable stays as written.
QString renderSkillTemplate(const QString &templ, const SkillVariables &variables);

// Walks the steps in order: conditions stop the walk when false or broken,
// actions call the registry's executor of their `actionId` directly (no
// permission check here) and set "last_result", outputs append their
// rendered template and a line feed, branches take the first branch whose
// leading condition holds (or that has none). A tool's exception propagates.
QCoro::Task<SkillEvalResult> evaluateSkill(ToolInvocation invocation, AgentToolRegistry registry,
                                           QList<SkillStep> steps, SkillVariables initialContext = {});

} // namespace corvanell
