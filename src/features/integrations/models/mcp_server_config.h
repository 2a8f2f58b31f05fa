#pragma once

#include "core/network/http_types.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace corvanell {

class McpClient;

inline const QString kMcpDefaultIconName = QStringLiteral("electrical_services");

// The settings of one MCP server. `headers` keep their order (a configured
// "User-Agent" replaces the default one when connecting).
struct McpServerConfig {
    QString id;
    QString displayName;
    QString serverUrl;
    std::optional<QString> token;
    HttpHeaders headers;
    QString iconName = kMcpDefaultIconName;
    // A token is stored but could not be read at load (a locked keyring):
    // `token` is empty for now, and the saved list still says it has one.
    bool tokenUnread = false;

    McpServerConfig withToken(std::optional<QString> newToken) const {
        McpServerConfig copy = *this;
        copy.token = std::move(newToken);
        copy.tokenUnread = false;
        return copy;
    }
    // Whether the secure store may hold a token of this server.
    bool tokenStored() const { return token.has_value() || tokenUnread; }
    bool operator==(const McpServerConfig &) const = default;
};

// The secure-store key of a server's bearer token.
inline QString mcpTokenKey(const QString &id) { return QStringLiteral("mcp.") + id + QStringLiteral(".token"); }

struct McpDiscoveredTool {
    QString name;
    QString description;
    bool operator==(const McpDiscoveredTool &) const = default;
};

// What `McpServerState::copyWith` replaces; unset fields keep their values,
// `clearError` wins over `error`.
struct McpServerStateChanges {
    std::optional<QList<McpDiscoveredTool>> tools;
    std::optional<QString> error;
    std::optional<std::shared_ptr<McpClient>> client;
    bool clearError = false;
};

// The live state of one server.
struct McpServerState {
    McpServerConfig config;
    bool connected = false;
    QList<McpDiscoveredTool> tools;
    std::optional<QString> error;
    std::shared_ptr<McpClient> client;

    McpServerState copyWith(bool isConnected, McpServerStateChanges changes = {}) const {
        McpServerState copy = *this;
        copy.connected = isConnected;
        if (changes.tools) copy.tools = *changes.tools;
        if (changes.error) copy.error = changes.error;
        if (changes.client) copy.client = *changes.client;
        if (changes.clearError) copy.error.reset();
        return copy;
    }
};

struct TestConnectOk {
    int toolCount = 0;
};
struct TestConnectError {
    QString message;
};
using TestConnectResult = std::variant<TestConnectOk, TestConnectError>;

} // namespace corvanell
