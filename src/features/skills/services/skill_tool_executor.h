#pragma once

#include "features/agents/services/agent_tool_registry.h"

#include <functional>

namespace corvanell {

// One installed step-based skill offered to an agent as the tool
// "skill_<skill id>". The chat engine adds it to a turn's registry with
// `withExtra`. Running the skill's steps is the skill runner's job; without
// one the call fails with an error result.
class SkillToolExecutor final : public ToolExecutor {
public:
    using Runner = std::function<QCoro::Task<ToolResult>(QString skillId, ToolInvocation invocation)>;

    SkillToolExecutor(QString skillId, QString description, Runner runner = {})
        : m_skillId(std::move(skillId)), m_description(std::move(description)), m_runner(std::move(runner)) {}

    QString name() const override { return QStringLiteral("skill_") + m_skillId; }
    ToolDefinition definition() const override {
        OrderedJson input = OrderedJson::object();
        input["type"] = "string";
        input["description"] = "What the skill should work on.";
        OrderedJson schema = OrderedJson::object();
        schema["type"] = "object";
        schema["properties"] = OrderedJson::object();
        schema["properties"]["input"] = input;
        return {name(), m_description, schema, ToolPermission::none, ToolCapability::modify};
    }
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override {
        if (!m_runner)
            co_return ToolResult::error(QStringLiteral("Skill \"") + m_skillId + QStringLiteral("\" cannot run here."));
        co_return co_await m_runner(m_skillId, std::move(invocation));
    }

private:
    QString m_skillId;
    QString m_description;
    Runner m_runner;
};

} // namespace corvanell
