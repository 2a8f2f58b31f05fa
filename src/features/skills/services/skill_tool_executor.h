#pragma once

#include "features/agents/services/agent_tool_registry.h"
#include "features/skills/models/custom_skill.h"

namespace corvanell {

// One step-based skill offered to an agent as the tool "skill_<skill id>".
// It keeps the skill as it was when built (one turn) and runs its steps
// against `registry` (the built-in tools). Its permission and capability
// are the highest of the tools its action steps name, branches and disabled
// steps included, so the tool loop checks and asks approval for the skill as
// a whole. Never throws.
class SkillToolExecutor final : public ToolExecutor {
public:
    SkillToolExecutor(CustomSkill skill, AgentToolRegistry registry)
        : m_skill(std::move(skill)), m_registry(std::move(registry)) {}

    QString name() const override { return QStringLiteral("skill_") + m_skill.id; }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;

    const CustomSkill &skill() const { return m_skill; }

    // The text form of one context value: text as is, numbers in their
    // shortest form, true/false, "null", objects and arrays as compact JSON.
    static QString contextValueText(const OrderedJson &value);

private:
    CustomSkill m_skill;
    AgentToolRegistry m_registry;
};

} // namespace corvanell
