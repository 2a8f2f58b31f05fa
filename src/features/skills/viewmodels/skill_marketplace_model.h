#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentListNotifier;
class Container;
class CustomSkillListNotifier;
class SkillCatalogFilter;

// The skills screen: the user's step-based skills (the way into the
// builder), the catalogue filtered by the search text and the chosen
// category, and installing a catalogue skill on an agent.
class SkillMarketplaceModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
    Q_PROPERTY(QString category READ category NOTIFY filterChanged)  // "" when none is chosen
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    // Roles: id, name, description, category, iconName, sectionStart (first of its category).
    Q_PROPERTY(corvanell::RowListModelBase *catalog READ catalog CONSTANT)
    // Roles: id, name, subtitle.
    Q_PROPERTY(corvanell::RowListModelBase *customSkills READ customSkills CONSTANT)
    // Roles: id, name.
    Q_PROPERTY(corvanell::RowListModelBase *agents READ agents CONSTANT)
    Q_PROPERTY(bool agentsLoaded READ agentsLoaded NOTIFY agentsChanged)
public:
    explicit SkillMarketplaceModel(QObject *parent = nullptr);
    explicit SkillMarketplaceModel(Container &container, QObject *parent = nullptr);
    ~SkillMarketplaceModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString search() const;
    void setSearch(const QString &text);
    QString category() const;
    QStringList categories() const;
    RowListModelBase *catalog() { return &m_catalog; }
    RowListModelBase *customSkills() { return &m_custom; }
    RowListModelBase *agents() { return &m_agents; }
    bool agentsLoaded() const;

    // "" chooses "All".
    Q_INVOKABLE void chooseCategory(const QString &category);
    // name, author ("by …"), description, schedule, integrations [{id, label, connected}].
    Q_INVOKABLE QVariantMap skillDetail(const QString &skillId) const;
    Q_INVOKABLE bool isInstalled(const QString &skillId, const QString &agentId) const;
    Q_INVOKABLE QString agentName(const QString &agentId) const;
    // Emits `installFinished` once stored.
    Q_INVOKABLE void setInstalled(const QString &skillId, const QString &agentId, bool installed);
    Q_INVOKABLE void buildYourOwn();
    Q_INVOKABLE void openCustomSkill(const QString &skillId);

    QCoro::Task<> setInstalledTask(QString skillId, QString agentId, bool installed);
    QCoro::Task<> buildYourOwnTask();

Q_SIGNALS:
    void filterChanged();
    void agentsChanged();
    void installFinished();

private:
    void attach(Container &container);
    void bind();
    void syncCatalog();
    void syncCustom();
    void syncAgents();

    QPointer<Container> m_container;
    std::shared_ptr<SkillCatalogFilter> m_filter;
    std::shared_ptr<CustomSkillListNotifier> m_customList;
    std::shared_ptr<AgentListNotifier> m_agentList;
    QList<QMetaObject::Connection> m_links;
    MapListModel m_catalog;
    MapListModel m_custom;
    MapListModel m_agents;
};

} // namespace corvanell
