#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent_role_template.h"
#include "shared/services/llm/llm_service.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace corvanell {

// Why a design failed. `noProvider`: no language-model key is stored, so
// nothing was asked.
enum class RoleDesignFailure {
    emptyInput,
    emptyResponse,
    notAnObject,
    parseError,
    missingField,
    noTools,
    noValidTools,
    llmError,
    noProvider
};

struct RoleDesignOk {
    AgentRoleTemplate role;  // id "pending"
    bool operator==(const RoleDesignOk &) const = default;
};
struct RoleDesignError {
    RoleDesignFailure kind;
    QString message;  // shown to the user as it stands
    bool operator==(const RoleDesignError &) const = default;
};
using RoleDesignResult = std::variant<RoleDesignOk, RoleDesignError>;

// The instructions the model gets: the role's JSON shape and its rules.
const QString &roleDesignerSystemPrompt();

// One line per tool, "- <name>: <first line of its description>", the
// summary cut to 117 characters and "..." when longer than 120.
QString renderToolCatalogue(const QList<ToolDefinition> &tools);

// A model reply turned into a role (id "pending") that keeps only tools of
// `validToolIds`, or the reason it is none. Never throws.
RoleDesignResult parseRoleResponse(const QString &text, const QSet<QString> &validToolIds);

// Designs a role from a plain description with one model request, offering
// the model the registered tools. Keeps no state; nothing is stored.
class RoleDesignerService {
public:
    // `llm` null: no key is stored, and every design says so.
    RoleDesignerService(std::shared_ptr<LlmService> llm, QList<ToolDefinition> tools)
        : m_llm(std::move(llm)), m_tools(std::move(tools)) {}

    bool canGenerate() const { return m_llm != nullptr; }
    QCoro::Task<RoleDesignResult> generate(QString description) const;

private:
    std::shared_ptr<LlmService> m_llm;
    QList<ToolDefinition> m_tools;
};

// Rebuilt whenever the stored keys or the tool registry change.
extern const Provider<RoleDesignerService> roleDesignerServiceProvider;
// True while at least one provider key is stored.
extern const Provider<bool> roleDesignerHasRealLlmProvider;

} // namespace corvanell
