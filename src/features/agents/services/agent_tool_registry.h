#pragma once

#include "core/di/container.h"
#include "core/utils/ordered_json.h"
#include "features/agents/models/agent.h"
#include "shared/models/message_action_proposal.h"
#include "shared/services/llm/llm_types.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace corvanell {

class CapabilityResolver;

// How a tool reaches the services of the container (mail backends, memory,
// the browser). Reading fails with an exception when there is no container.
class ServiceReader {
public:
    ServiceReader() = default;
    explicit ServiceReader(Container *container) : m_container(container) {}

    template <class T>
    T &read(const Provider<T> &provider) const {
        return container().read(provider);
    }
    // Keeps the service alive across a suspension.
    template <class T>
    std::shared_ptr<T> hold(const Provider<T> &provider) const {
        return container().hold(provider);
    }

private:
    Container &container() const {
        if (!m_container) throw std::runtime_error("no service reader available");
        return *m_container;
    }
    QPointer<Container> m_container;
};

// One call handed to a tool: the calling agent, the arguments exactly as the
// model sent them (keys may be missing, values of any type) and the reader.
struct ToolInvocation {
    Agent agent;
    OrderedJson input = OrderedJson::object();
    ServiceReader reader;
};

// The model sees every kind but `success` as an error. Only the tool loop
// produces `denied` and `pendingApproval`.
enum class ToolResultKind { success, error, denied, pendingApproval };

inline constexpr std::array<EnumName<ToolResultKind>, 4> toolResultKindNames{{
    {ToolResultKind::success, u"success"},
    {ToolResultKind::error, u"error"},
    {ToolResultKind::denied, u"denied"},
    {ToolResultKind::pendingApproval, u"pendingApproval"},
}};
// "ToolResultKind.success" and so on.
inline QString toolResultKindText(ToolResultKind kind) {
    return QStringLiteral("ToolResultKind.") + enumName(toolResultKindNames, kind);
}

inline constexpr std::array<EnumName<ToolPermission>, 4> toolPermissionNames{{
    {ToolPermission::none, u"none"},
    {ToolPermission::sendMessages, u"sendMessages"},
    {ToolPermission::modifyFiles, u"modifyFiles"},
    {ToolPermission::spendMoney, u"spendMoney"},
}};
// "ToolPermission.none" and so on.
inline QString toolPermissionText(ToolPermission permission) {
    return QStringLiteral("ToolPermission.") + enumName(toolPermissionNames, permission);
}

// The outcome of one tool call: what goes back to the model, its kind, any
// images sent with it, and the action cards for the chat (proposal tool only).
struct ToolResult {
    QString text;
    ToolResultKind kind = ToolResultKind::success;
    QList<ImageContent> images;
    QList<MessageActionProposal> proposals;

    static ToolResult success(QString text, QList<ImageContent> images = {}) {
        return {std::move(text), ToolResultKind::success, std::move(images), {}};
    }
    static ToolResult error(QString text) { return {std::move(text), ToolResultKind::error, {}, {}}; }
};

// One tool an agent can call. Executors turn their own failures into `error`
// results; whatever escapes `execute` is caught by the tool loop.
class ToolExecutor {
public:
    virtual ~ToolExecutor() = default;
    // Unique within a registry; equals the definition's name for built-in tools.
    virtual QString name() const = 0;
    virtual ToolDefinition definition() const = 0;
    virtual QCoro::Task<ToolResult> execute(ToolInvocation invocation) = 0;
};

using ToolExecutorPtr = std::shared_ptr<ToolExecutor>;

// Whether the agent may use a tool of this definition. With a resolver: not
// `off` for its capability on its integration. Without: by the legacy
// permission and the agent's matching flag.
bool passesPermissionTest(const Agent &agent, const ToolDefinition &definition,
                          const CapabilityResolver *resolver);

// The tool executors of a turn by name, in insertion order. Never changes
// after construction.
class AgentToolRegistry {
public:
    AgentToolRegistry() = default;
    // A later executor of an existing name replaces the earlier one in its place.
    explicit AgentToolRegistry(const QList<ToolExecutorPtr> &executors);

    // The executor of exactly that name, or null.
    ToolExecutorPtr find(const QString &name) const;
    const QList<ToolExecutorPtr> &all() const { return m_executors; }

    // The definitions offered to the agent, in registry order: nothing when
    // its enabled list is empty; otherwise "mcp_" tools, "propose_action",
    // and tools enabled by name or by the part of the name before its first
    // ".", each only when it passes the permission test.
    QList<ToolDefinition> toolsFor(const Agent &agent, const CapabilityResolver *resolver = nullptr) const;
    // Whether a tool of this name is one the agent may be offered at all (the
    // name rules of `toolsFor`, before the permission test).
    static bool isCandidate(const Agent &agent, const QString &toolName);

    // A new registry: these executors, then the extras (replacing by name).
    AgentToolRegistry withExtra(const QList<ToolExecutorPtr> &extras) const;

private:
    QList<ToolExecutorPtr> m_executors;
    QHash<QString, qsizetype> m_index;
};

// The registry of the built-in tools, built on first read and kept for the
// life of the container. The features' tool families are put together where
// the app composes it (app/tool_registry_composition.cpp).
extern const Provider<AgentToolRegistry> agentToolRegistryProvider;

} // namespace corvanell
