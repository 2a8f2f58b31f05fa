#pragma once

#include "features/integrations/models/integration.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class IntegrationsNotifier;
class McpConnectionManager;
class MessageBar;

// One app card: the app and whether its own connect or disconnect runs.
struct IntegrationCardRow {
    Integration app;
    bool busy = false;
};

// What the integrations screen binds to: the category chips, the app cards of
// the selected category with their busy flags, the connected count, and the
// connect/disconnect of one card.
class IntegrationsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Roles: id, name, description, iconName, category, connected, busy.
    Q_PROPERTY(corvanell::RowListModelBase *apps READ apps CONSTANT)
    // The registry's categories, sorted ("CRM" first); the "All" chip is the screen's.
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    // "" while every category shows.
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY selectedCategoryChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY connectedCountChanged)
    // The MCP card's "<connected> / <servers> connected"; "" with no server.
    Q_PROPERTY(QString mcpCountText READ mcpCountText NOTIFY mcpCountChanged)
public:
    explicit IntegrationsScreenModel(QObject *parent = nullptr);
    explicit IntegrationsScreenModel(Container &container, QObject *parent = nullptr);
    ~IntegrationsScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    RowListModel<IntegrationCardRow> *apps() { return &m_apps; }
    QStringList categories() const;
    QString selectedCategory() const;
    int connectedCount() const;
    QString mcpCountText() const;

    // "" selects every category; a selected chip tapped again stays selected.
    Q_INVOKABLE void selectCategory(const QString &category);
    // Marks the card busy and connects or disconnects its app (not awaited);
    // a sign-in that did not complete is said in the message bar.
    Q_INVOKABLE void toggle(const QString &id);
    QCoro::Task<> toggleTask(QString id);

Q_SIGNALS:
    void selectedCategoryChanged();
    void connectedCountChanged();
    void mcpCountChanged();

private:
    void attach(Container &container);
    void sync();
    void followMcp(std::shared_ptr<McpConnectionManager> manager);

    QPointer<Container> m_container;
    std::shared_ptr<IntegrationsNotifier> m_notifier;
    std::shared_ptr<MessageBar> m_messages;
    std::shared_ptr<McpConnectionManager> m_mcp;
    QSet<QString> m_busy;
    RowListModel<IntegrationCardRow> m_apps{{
        {"id", [](const IntegrationCardRow &r) { return r.app.id; }},
        {"name", [](const IntegrationCardRow &r) { return r.app.name; }},
        {"description", [](const IntegrationCardRow &r) { return r.app.description; }},
        {"iconName", [](const IntegrationCardRow &r) { return r.app.iconName; }},
        {"category", [](const IntegrationCardRow &r) { return r.app.category; }},
        {"connected", [](const IntegrationCardRow &r) { return r.app.isConnected(); }},
        {"busy", [](const IntegrationCardRow &r) { return r.busy; }},
    }};
};

} // namespace corvanell
