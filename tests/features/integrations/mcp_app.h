/*
 * Builds the app fixture and the sample values that the MCP tests share. A McpApp overrides the
 * clock, lets the caller change the container, and finishes loading local storage before a test
 * can ask for the connection manager. The free functions make server configs, and the JSON content
 * items and tool entries that a scripted server hands out.
 */
#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "features/integrations/services/mcp_connection_manager.h"

#include "support/async.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvanell::test {

// The app's container over the preferences file of a TempHome, with a
// manual clock (retry pauses pass at once and are recorded).
struct McpApp {
    explicit McpApp(const std::function<void(Container &)> &configure = {}) {
        // The factory keeps `this`, so a McpApp has to stay at the address where it was built.
        container.overrideWith(clockProvider, [this](Ref &) -> std::unique_ptr<Clock> {
            auto c = std::make_unique<ManualClock>();
            clock = c.get();
            return c;
        });
        if (configure) configure(container);
        await(container.read(localStorageProvider).initialize());
        // Reading the provider runs the factory now; without it `clock` would stay null until
        // something else asked for the clock.
        container.read(clockProvider);
    }
    ~McpApp() { container.dispose(); }
    McpConnectionManager &manager() { return container.read(mcpConnectionManagerProvider); }

    Container container;
    // Owned by the container, so use it only while the McpApp lives.
    ManualClock *clock = nullptr;
};

inline McpServerConfig mcpConfig(const QString &id, const QString &url, std::optional<QString> token = std::nullopt,
                                 HttpHeaders headers = {}) {
    McpServerConfig c;
    c.id = id;
    c.displayName = id;
    c.serverUrl = url;
    c.token = std::move(token);
    c.headers = std::move(headers);
    return c;
}

inline QJsonObject textItem(const QString &text) {
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}
inline QJsonObject imageItem() {
    return {{QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("data"), QStringLiteral("iVBORw0KGgo=")},
            {QStringLiteral("mimeType"), QStringLiteral("image/png")}};
}
inline QJsonObject toolEntry(const QString &name, const QString &description = {}) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("inputSchema"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}}};
}

} // namespace corvanell::test
