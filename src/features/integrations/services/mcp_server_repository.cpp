/*
 * Stores the MCP server list as one JSON text in local storage, and each token apart from it in
 * the secure store. Saving puts only a flag for the token into the list; loading parses the whole
 * list first and then asks the secure store just for the flagged entries. Changing a token does
 * not touch that flag, so the list has to be saved as well, or a first token would not be read at
 * the next load. Methods that wait copy the storage pointers they need into their own frame.
 */
#include "features/integrations/services/mcp_server_repository.h"

#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "features/integrations/integrations_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvanell {

namespace {
const AppLogger mcpServerRepositoryLog(lcIntegrations, "MCP");
} // namespace

HttpHeaders mcpHeadersFromJson(const QJsonValue &value) {
    HttpHeaders headers;
    if (!value.isObject()) return headers;
    const QJsonObject object = value.toObject();
    // QJsonObject iterates sorted by key, so the headers come out in name order, not in the order
    // of the stored text.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        QString text;
        // Examples: true gives "true", 2.5 gives "2.5", null gives "null" and [1, 2] gives
        // "[1,2]". Integers take their own path because QString::number on a double keeps six
        // significant digits and would turn 12345678 into "1.23457e+07".
        if (v.isString()) text = v.toString();
        else if (v.isBool()) text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (v.isDouble()) text = isJsonInteger(v) ? QString::number(v.toInteger()) : QString::number(v.toDouble());
        else if (v.isNull()) text = QStringLiteral("null");
        else text = QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject())).toJson(QJsonDocument::Compact));
        headers.append({it.key().toUtf8(), text.toUtf8()});
    }
    return headers;
}

QString McpServerRepository::encode(const QList<McpServerState> &states) {
    OrderedJson list = OrderedJson::array();
    for (const auto &state : states) {
        const McpServerConfig &c = state.config;
        OrderedJson headers = OrderedJson::object();
        // The headers become object members, so of two with the same name only the last value is
        // stored.
        for (const auto &[name, value] : c.headers)
            headers[QString::fromUtf8(name).toStdString()] = QString::fromUtf8(value).toStdString();
        OrderedJson entry = OrderedJson::object();
        entry["id"] = c.id.toStdString();
        entry["display_name"] = c.displayName.toStdString();
        entry["server_url"] = c.serverUrl.toStdString();
        entry["headers"] = std::move(headers);
        entry["icon_name"] = c.iconName.toStdString();
        // The flag is all the list says about the token; loadAll() relies on it to decide whether
        // to ask the secure store.
        entry["has_token"] = c.tokenStored();
        list.push_back(std::move(entry));
    }
    return toCompactText(list);
}

QCoro::Task<QList<McpServerConfig>> McpServerRepository::loadAll() {
    const auto storage = m_storage;
    const auto secure = m_secure;
    const QString text = storage->getString(kStorageKey).value_or(QString());
    QList<McpServerConfig> out;
    if (text.isEmpty()) co_return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) co_return out;
    // The flag travels beside the config until the tokens are read in the second loop.
    QList<std::pair<McpServerConfig, bool>> entries;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        // These three texts are required. The remaining members have fallbacks: no headers, the
        // default icon, no token.
        if (!o.value(u"id").isString() || !o.value(u"display_name").isString() || !o.value(u"server_url").isString())
            continue;
        McpServerConfig c;
        c.id = o.value(u"id").toString();
        c.displayName = o.value(u"display_name").toString();
        c.serverUrl = o.value(u"server_url").toString();
        c.headers = mcpHeadersFromJson(o.value(u"headers"));
        const QJsonValue icon = o.value(u"icon_name");
        c.iconName = icon.isString() ? icon.toString() : kMcpDefaultIconName;
        entries.append({c, o.value(u"has_token").toBool(false)});
    }
    for (auto &[config, hasToken] : entries) {
        if (hasToken) {
            // One unreadable token costs that token for now, never the list:
            // a list that fails to load is written over by the next save.
            try {
                std::optional<QString> token = co_await secure->read(mcpTokenKey(config.id));
                // An empty stored token counts as absent, in line with setToken(), which deletes
                // instead of writing an empty one.
                if (token && token->isEmpty()) token.reset();
                // A read that succeeds but finds nothing does not set `tokenUnread`; only a thrown
                // failure does.
                config.token = token;
            } catch (...) {  // loads without its token, still flagged as stored
                mcpServerRepositoryLog.warning(QStringLiteral("MCP token of %1 unreadable; loaded without it: %2")
                                                   .arg(config.id, currentExceptionText()));
                config.tokenUnread = true;
            }
        }
        out.append(config);
    }
    co_return out;
}

QCoro::Task<bool> McpServerRepository::save(QList<McpServerState> states) {
    const auto storage = m_storage;
    // encode() has built the complete text before the wait starts.
    const bool written = co_await storage->setString(kStorageKey, encode(states));
    if (!written) mcpServerRepositoryLog.warning(QStringLiteral("MCP server list not saved: the preferences refused it."));
    co_return written;
}

QCoro::Task<bool> McpServerRepository::remove(QString id, QList<McpServerState> states) {
    const auto secure = m_secure;
    QList<McpServerState> kept;
    bool tokenStored = false;
    for (const auto &s : states) {
        // Every entry with this id is dropped, and one of them with a stored token is enough to
        // have the token deleted.
        if (s.config.id != id) kept.append(s);
        else tokenStored = tokenStored || s.config.tokenStored();
    }
    // The list is written first, so a secure store that throws on the deletion finds the server
    // already gone from a saved list. The deletion also runs when the list was refused; the result
    // speaks for the list alone.
    const bool saved = co_await save(std::move(kept));
    if (tokenStored) co_await secure->remove(mcpTokenKey(id));
    co_return saved;
}

QCoro::Task<> McpServerRepository::setToken(QString id, std::optional<QString> token) {
    const auto secure = m_secure;
    if (token && !token->isEmpty()) co_await secure->write(mcpTokenKey(id), *token);
    else co_await secure->remove(mcpTokenKey(id));
}

QCoro::Task<std::optional<QString>> McpServerRepository::readToken(QString id) {
    const auto secure = m_secure;
    // Hands on what the secure store returns; unlike loadAll(), it does not turn an empty text
    // into an absent one.
    co_return co_await secure->read(mcpTokenKey(id));
}

const Provider<McpServerRepository> mcpServerRepositoryProvider{"mcpServerRepository", perUser, [](Ref &ref) {
    return std::make_unique<McpServerRepository>(ref.container().hold(localStorageProvider),
                                                 ref.container().hold(secureStorageProvider));
}};

} // namespace corvanell
