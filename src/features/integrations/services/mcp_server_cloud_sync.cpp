/*
 * Translates MCP server configurations to and from the JSON kept in the cloud table and hands both
 * directions to CloudRecordSync as a table description. The token is neither written nor set on
 * reading, so whoever reads a record must get it elsewhere, as the connection manager's hydrate
 * does.
 */
#include "features/integrations/services/mcp_server_cloud_sync.h"

#include "features/integrations/integrations_log.h"
#include "features/integrations/services/mcp_server_repository.h"

#include <stdexcept>

namespace corvanell {

// The headers object is written even when empty. A repeated header name appears once, with its
// last value, because assigning to an existing key overwrites it.
OrderedJson mcpServerPayload(const McpServerConfig &config) {
    OrderedJson headers = OrderedJson::object();
    for (const auto &[name, value] : config.headers)
        headers[QString::fromUtf8(name).toStdString()] = QString::fromUtf8(value).toStdString();
    OrderedJson payload = OrderedJson::object();
    payload["id"] = config.id.toStdString();
    payload["displayName"] = config.displayName.toStdString();
    payload["serverUrl"] = config.serverUrl.toStdString();
    payload["headers"] = std::move(headers);
    payload["iconName"] = config.iconName.toStdString();
    return payload;
}

// The three required fields must be JSON strings: an "id" of 5 throws with the text missing text
// "id", while an empty string passes. An icon that is absent or not text falls back to the
// default.
McpServerConfig mcpServerFromPayload(const QJsonObject &payload) {
    const auto required = [&](const char *key) {
        const QJsonValue v = payload.value(QLatin1String(key));
        if (!v.isString()) throw std::runtime_error(std::string("missing text \"") + key + "\"");
        return v.toString();
    };
    McpServerConfig config;
    config.id = required("id");
    config.displayName = required("displayName");
    config.serverUrl = required("serverUrl");
    config.headers = mcpHeadersFromJson(payload.value(u"headers"));
    const QJsonValue icon = payload.value(u"iconName");
    config.iconName = icon.isString() ? icon.toString() : kMcpDefaultIconName;
    return config;
}

namespace {
CloudTableKind<McpServerConfig> mcpTable() {
    // The values are matched by position, with the reader before the writer.
    return {QStringLiteral("mcp_servers"),
            QStringLiteral("mcp server"),
            QStringLiteral("display_name"),
            [](const McpServerConfig &c) { return c.id; },
            [](const McpServerConfig &c) { return c.displayName; },
            &mcpServerFromPayload,
            &mcpServerPayload};
}
} // namespace

// Being static, it can be called in the constructor before the base class is built.
const AppLogger &McpServerCloudSync::logger() {
    static const AppLogger log(lcIntegrations, "McpSync");
    return log;
}

McpServerCloudSync::McpServerCloudSync(std::shared_ptr<SupabaseAuthService> auth)
    : CloudRecordSync(std::move(auth), mcpTable(), logger()) {}

const Provider<McpServerCloudSync> mcpServerCloudSyncProvider{"mcpServerCloudSync", perUser, [](Ref &ref) {
    ref.watch(supabaseAuthProvider);
    return std::make_unique<McpServerCloudSync>(ref.container().hold(supabaseAuthProvider));
}};

} // namespace corvanell
