#pragma once

#include "features/canvas/viewmodels/canvas_tile_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class AgentListNotifier;
class AnalyticsService;
class CanvasBoardNotifier;
class IntegrationsNotifier;
class Container;

// What the canvas screen binds to: the board's state and tiles, the data of
// the three live tiles (agents, analytics, connected integrations), and the
// board's operations, started without waiting (a change the store refuses
// leaves the board as it was, and the app's message bar says so). Follows
// each source as it changes, and the next user's board after a user switch.
class CanvasScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "loading", "error" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY boardChanged)
    Q_PROPERTY(QString error READ error NOTIFY boardChanged)
    // The board's tiles as rows (tileId, type "agentStatus", "analytics" or
    // "integrations", tileX, tileY, tileWidth, tileHeight); later tiles above
    // earlier ones.
    Q_PROPERTY(corvanell::RowListModelBase *tileModel READ tileModel CONSTANT)
    // The picker's options: type, title, subtitle, icon.
    Q_PROPERTY(QVariantList tileOptions READ tileOptions CONSTANT)

    // Agent status tile: rows {id, name, role ("No role" when empty), color},
    // matched by id.
    Q_PROPERTY(corvanell::RowListModelBase *agentRows READ agentRows CONSTANT)
    Q_PROPERTY(QString agentCountText READ agentCountText NOTIFY agentsChanged)
    // Analytics tile.
    Q_PROPERTY(QString messagesText READ messagesText NOTIFY analyticsChanged)
    Q_PROPERTY(QString costText READ costText NOTIFY analyticsChanged)
    Q_PROPERTY(QString minutesText READ minutesText NOTIFY analyticsChanged)
    // Messages per day over the last 7 days, oldest first.
    Q_PROPERTY(QVariantList messagesPerDay READ messagesPerDay NOTIFY analyticsChanged)
    // Integration status tile: the connected integrations' display names.
    Q_PROPERTY(QStringList connectedIntegrations READ connectedIntegrations NOTIFY integrationsChanged)
    Q_PROPERTY(QString integrationCountText READ integrationCountText NOTIFY integrationsChanged)
public:
    explicit CanvasScreenModel(QObject *parent = nullptr);
    explicit CanvasScreenModel(Container &container, QObject *parent = nullptr);
    ~CanvasScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString status() const;
    QString error() const;
    CanvasTileModel *tileModel() const { return m_tileModel; }
    QVariantList tileOptions() const;
    MapListModel *agentRows() { return &m_agentRows; }
    QString agentCountText() const;
    QString messagesText() const;
    QString costText() const;
    QString minutesText() const;
    QVariantList messagesPerDay() const;
    QStringList connectedIntegrations() const;
    QString integrationCountText() const;

    Q_INVOKABLE void addTile(const QString &type);
    Q_INVOKABLE void quickStart();
    Q_INVOKABLE void clearBoard();
    Q_INVOKABLE void moveTile(const QString &id, double x, double y);
    Q_INVOKABLE void removeTile(const QString &id);

Q_SIGNALS:
    void boardChanged();
    void agentsChanged();
    void integrationsChanged();
    void analyticsChanged();

private:
    void attach(Container &container);
    void bindBoard();
    void bindAgents();
    void bindAnalytics();
    void bindIntegrations();
    void syncTiles();
    void refreshAgentRows();

    QPointer<Container> m_container;
    CanvasTileModel *m_tileModel;
    MapListModel m_agentRows{mapRoles({"id", "name", "role", "color"}), mapKey(QStringLiteral("id"))};
    std::shared_ptr<CanvasBoardNotifier> m_board;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<IntegrationsNotifier> m_integrations;
    QMetaObject::Connection m_boardLink;
    QMetaObject::Connection m_refusedLink;
    QMetaObject::Connection m_agentsLink;
    QMetaObject::Connection m_analyticsLink;
    QMetaObject::Connection m_integrationsLink;
};

} // namespace corvanell
