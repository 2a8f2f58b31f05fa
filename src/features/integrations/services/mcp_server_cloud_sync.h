#pragma once

#include "core/di/container.h"
#include "shared/records/cloud_record_sync.h"
#include "features/integrations/models/mcp_server_config.h"

namespace corvanell {

// The mirrored form of a server: "id", "displayName", "serverUrl", "headers",
// "iconName", in that order. Never the token.
OrderedJson mcpServerPayload(const McpServerConfig &config);
// Throws std::runtime_error when a required text is missing; headers that
// are not an object read as none, their values as text; no icon name reads
// as the default one. The result carries no token.
McpServerConfig mcpServerFromPayload(const QJsonObject &payload);

// The signed-in user's MCP servers in the hosted table "mcp_servers" (tag
// "McpSync").
class McpServerCloudSync : public CloudRecordSync<McpServerConfig> {
public:
    explicit McpServerCloudSync(std::shared_ptr<SupabaseAuthService> auth);
    static const AppLogger &logger();
};

extern const Provider<McpServerCloudSync> mcpServerCloudSyncProvider;

} // namespace corvanell
