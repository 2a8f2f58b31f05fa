#pragma once

#include "features/integrations/models/mcp_server_config.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class McpConnectionManager;

// The server id a name typed into "Add MCP Server" gives: lower-cased, then
// every character outside a-z and 0-9 replaced by "_", one for one.
QString mcpServerIdFromName(const QString &name);

// The MCP card of the settings screen: the connection manager's servers as
// rows, and the card's actions on them (connect, disconnect, remove, a new
// token), the two presets and the add-server dialog. Connection changes go
// to the audit log; messages to the app's message bar. Follows the manager
// across a user switch.
class McpServersCardModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Rows {id, displayName, serverUrl, connected, tokenRequired, subtitle,
    // hasError}, in list order. A server whose state changes keeps its row
    // (and the row's open menu).
    Q_PROPERTY(corvanell::RowListModelBase *servers READ servers CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY serversChanged)
    // The automation service's actions host ("actions.zapier.com").
    Q_PROPERTY(QString automationHost READ automationHost CONSTANT)
public:
    explicit McpServersCardModel(QObject *parent = nullptr);
    explicit McpServersCardModel(Container &container, QObject *parent = nullptr);
    ~McpServersCardModel() override;
    void classBegin() override;
    void componentComplete() override {}

    RowListModelBase *servers() { return &m_rows; }
    const MapListModel &rows() const { return m_rows; }
    bool empty() const;
    static QString automationHost();

    // The "GitHub" chip: adds the preset, does not connect.
    Q_INVOKABLE void addPreset();
    // "Connect Zapier": false (the dialog stays) for a blank address; else
    // adds the server and starts connecting it.
    Q_INVOKABLE bool connectZapier(const QString &url);
    // "Add & Connect": false (the dialog stays) for a blank name or address;
    // else adds the server under an id free in the list and starts connecting it.
    Q_INVOKABLE bool addServer(const QString &name, const QString &url, const QString &token);
    Q_INVOKABLE void connectServer(const QString &id);
    QCoro::Task<> connectServerTask(QString id);
    Q_INVOKABLE void disconnectServer(const QString &id);
    Q_INVOKABLE void removeServer(const QString &id);
    QCoro::Task<> removeServerTask(QString id);
    // The server's current token ("" for none), for the token dialog.
    Q_INVOKABLE QString tokenOf(const QString &id) const;
    // "Save token": the server keeps its place with the trimmed token (none
    // when empty), disconnected; the message says whether it was saved.
    Q_INVOKABLE void saveToken(const QString &id, const QString &token);
    QCoro::Task<> saveTokenTask(QString id, QString token);

    // `base` when no server has it, else the first free "<base>-2", "-3"...
    QString uniqueId(const QString &base) const;

Q_SIGNALS:
    void serversChanged();

private:
    void attach(Container &container);
    void follow(std::shared_ptr<McpConnectionManager> manager);
    void audit(const QString &action, const QString &target);
    void say(const QString &text);
    void addAndConnect(McpServerConfig config);
    QCoro::Task<> addTask(McpServerConfig config, bool connect);
    void refresh();

    QPointer<Container> m_container;
    std::shared_ptr<McpConnectionManager> m_manager;
    MapListModel m_rows{mapRoles({"id", "displayName", "serverUrl", "connected", "tokenRequired", "subtitle", "hasError"})};
};

} // namespace corvanell
