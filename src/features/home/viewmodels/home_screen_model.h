#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentListNotifier;
class Container;
class DashboardLayoutNotifier;
class PendingApprovals;

// The home screen: whether the user has agents, the hero's greeting and its
// count of pending decisions, the dashboard's rows for the window's width,
// and the customise sheet's list with its three changes (a change that
// cannot be stored goes back, and the app's message bar says so). Follows
// the per-user values when another user signs in.
class HomeScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool agentsLoading READ agentsLoading NOTIFY agentsChanged)
    Q_PROPERTY(QString agentsError READ agentsError NOTIFY agentsChanged)  // "" when none
    Q_PROPERTY(bool hasAgents READ hasAgents NOTIFY agentsChanged)
    Q_PROPERTY(QString firstName READ firstName NOTIFY heroChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY heroChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY heroChanged)
    Q_PROPERTY(QString accentText READ accentText NOTIFY heroChanged)
    Q_PROPERTY(QString checkInText READ checkInText NOTIFY heroChanged)
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY heroChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    // Rows of the dashboard: {firstId, firstView, secondId, secondView}; the
    // second pair is "" for a row of one widget. Matched by the first widget,
    // so a row that stays keeps its loaded widgets.
    Q_PROPERTY(corvanell::RowListModelBase *rows READ rows CONSTANT)
    Q_PROPERTY(bool allHidden READ allHidden NOTIFY layoutChanged)
    // The customise sheet's lines, hidden ones too: {widgetId, title, description,
    // icon, shown, known}; `known` is false for an id the registry lacks.
    // Matched by widget id: a move is a move, a switch changes its own row.
    Q_PROPERTY(corvanell::RowListModelBase *entries READ entries CONSTANT)
public:
    explicit HomeScreenModel(QObject *parent = nullptr);
    explicit HomeScreenModel(Container &container, QObject *parent = nullptr);
    ~HomeScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool agentsLoading() const;
    QString agentsError() const;
    bool hasAgents() const;
    QString firstName() const { return m_firstName; }
    QString greeting() const { return m_greeting; }
    int pendingCount() const { return m_pending; }
    QString accentText() const;
    QString checkInText() const;
    QString eyebrow() const { return m_eyebrow; }
    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    MapListModel *rows() { return &m_rows; }
    bool allHidden() const { return m_allHidden; }
    MapListModel *entries() { return &m_entries; }

    // The greeting, date and name read again (they do not follow the clock).
    Q_INVOKABLE void refreshHero();
    Q_INVOKABLE void reorder(int oldIndex, int newIndex);
    Q_INVOKABLE void setVisibility(const QString &id, bool visible);
    Q_INVOKABLE void resetToDefault();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openAgents();

Q_SIGNALS:
    void agentsChanged();
    void heroChanged();
    void windowWidthChanged();
    void layoutChanged();

private:
    void attach(Container &container);
    void bind();
    void rebuildLayout();
    void report(QCoro::Task<bool> change);

    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::shared_ptr<DashboardLayoutNotifier> m_layout;
    std::shared_ptr<PendingApprovals> m_approvals;
    QList<QMetaObject::Connection> m_links;
    MapListModel m_rows{mapRoles({"firstId", "firstView", "secondId", "secondView"}), mapKey(QStringLiteral("firstId"))};
    MapListModel m_entries{mapRoles({"widgetId", "title", "description", "icon", "shown", "known"}),
                           mapKey(QStringLiteral("widgetId"))};
    QString m_firstName, m_greeting, m_eyebrow;
    int m_pending = 0;
    double m_width = 0;
    bool m_allHidden = false;
};

} // namespace corvanell
