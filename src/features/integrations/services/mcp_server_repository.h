#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "core/storage/stored_keys.h"
#include "features/integrations/models/mcp_server_config.h"

#include <QJsonValue>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Headers from stored or mirrored JSON: an object's members as text (a
// number becomes its text), anything else none.
HttpHeaders mcpHeadersFromJson(const QJsonValue &value);

// The MCP server settings on this device: the list under "mcp.servers.v1"
// (never a token: only whether one was set) and each token in the secure
// store under "mcp.<id>.token". Secure-store failures reach the caller.
class McpServerRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("mcp.servers.v1"));

    McpServerRepository(std::shared_ptr<LocalStorageService> storage, std::shared_ptr<SecureStorageService> secure)
        : m_storage(std::move(storage)), m_secure(std::move(secure)) {}

    // In stored order, with their tokens. Unreadable text loads as none;
    // an unreadable entry is skipped; a token the secure store fails to read
    // loads as none, flagged `tokenUnread`.
    QCoro::Task<QList<McpServerConfig>> loadAll();
    // False (logged) when the preferences refused the write.
    QCoro::Task<bool> save(QList<McpServerState> states);
    // Saves `states` without that id, then deletes its token if one may be
    // stored. False when the list was not written.
    QCoro::Task<bool> remove(QString id, QList<McpServerState> states);
    // A non-empty token is written; an absent or empty one is deleted.
    QCoro::Task<> setToken(QString id, std::optional<QString> token);
    QCoro::Task<std::optional<QString>> readToken(QString id);

    // The stored document of a list (for tests and the save).
    static QString encode(const QList<McpServerState> &states);

private:
    std::shared_ptr<LocalStorageService> m_storage;
    std::shared_ptr<SecureStorageService> m_secure;
};

extern const Provider<McpServerRepository> mcpServerRepositoryProvider;

} // namespace corvanell
