#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class AgentListNotifier;
class Container;
class LegacyMemoryNotifier;
class MemoryMigrationTrigger;
class MemoryPrivacyNotifier;
class MemoryScreenState;

// One section of the user model on the memory screen: its conclusions as a
// list model of their own (rows {text}), owned by the screen's model.
struct MemoryModelSection {
    QString key;
    QString title;
    QString icon;
    MapListModel *items = nullptr;
};

// The memory screen's state for QML: the agent picker and the four tabs
// (Identity, History, Skills, User Model) with their actions. Loads run in
// the background; each area says "loading", "failed" (with `…Error`) or what
// it holds. Notices go to the app's message bar.
class MemoryScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "loading", "failed", "empty" or "ready".
    Q_PROPERTY(QString agentsState READ agentsState NOTIFY changed)
    Q_PROPERTY(QString agentsError READ agentsError NOTIFY changed)
    // Rows {id, label}: "<name> (<role>)", or the name alone; by agent id.
    Q_PROPERTY(corvanell::RowListModelBase *agents READ agents CONSTANT)
    // The shown agent: the stored choice when listed, else the first agent.
    Q_PROPERTY(QString selectedAgentId READ selectedAgentId NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)

    // Identity: "loading", "failed", "cloudError", "empty" or "ready"; text for the non-ready states.
    Q_PROPERTY(QString factsState READ factsState NOTIFY changed)
    Q_PROPERTY(QString factsText READ factsText NOTIFY changed)
    // Rows {id, content, subtitle} by fact id; a reload keeps the rows that stay.
    Q_PROPERTY(corvanell::RowListModelBase *facts READ facts CONSTANT)
    // The migration banner: "" (none), "done" or "partial", and its text.
    Q_PROPERTY(QString migrationKind READ migrationKind NOTIFY changed)
    Q_PROPERTY(QString migrationText READ migrationText NOTIFY changed)
    Q_PROPERTY(QString legacyTitle READ legacyTitle NOTIFY changed)  // "" when none
    // The shown agent's local entries (its own and the shared "system" ones):
    // rows {id, content, subtitle} by entry id.
    Q_PROPERTY(corvanell::RowListModelBase *legacyEntries READ legacyEntries CONSTANT)

    // History.
    Q_PROPERTY(bool indexingPaused READ indexingPaused NOTIFY changed)
    Q_PROPERTY(bool backfillRunning READ backfillRunning NOTIFY changed)
    Q_PROPERTY(QString historyQuery READ historyQuery NOTIFY changed)
    // "prompt", "loading", "failed", "empty" or "ready"; text for the non-ready states.
    Q_PROPERTY(QString hitsState READ hitsState NOTIFY changed)
    Q_PROPERTY(QString hitsText READ hitsText NOTIFY changed)
    // Rows {id, role, roleLabel, score, timestamp, content} by hit id.
    Q_PROPERTY(corvanell::RowListModelBase *hits READ hits CONSTANT)

    // Skills: "loading", "failed", "empty" or "ready".
    Q_PROPERTY(QString skillsState READ skillsState NOTIFY changed)
    Q_PROPERTY(QString skillsText READ skillsText NOTIFY changed)
    // Rows {id, name, auto, scoreText, scoreSign, trigger, tools, success,
    // content, corrections} by skill id: a rated skill changes its own row.
    Q_PROPERTY(corvanell::RowListModelBase *skills READ skills CONSTANT)

    // User model: "paused", "loading", "failed", "none", "noConclusions" or "ready".
    Q_PROPERTY(bool userModelPaused READ userModelPaused NOTIFY changed)
    Q_PROPERTY(bool userModelRefreshing READ userModelRefreshing NOTIFY changed)
    Q_PROPERTY(QString modelState READ modelState NOTIFY changed)
    Q_PROPERTY(QString modelText READ modelText NOTIFY changed)
    Q_PROPERTY(QString modelUpdated READ modelUpdated NOTIFY changed)  // "Last updated: …" or ""
    // The non-empty sections, rows {key, title, icon, items} by key; each
    // section's conclusions a list model of its own (rows {text}, by text), so
    // a dismissed conclusion removes its own row.
    Q_PROPERTY(corvanell::RowListModelBase *modelSections READ modelSections CONSTANT)
public:
    explicit MemoryScreenModel(QObject *parent = nullptr);
    MemoryScreenModel(Container &container, QObject *parent = nullptr);
    ~MemoryScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString agentsState() const;
    QString agentsError() const;
    MapListModel *agents() { return &m_agentRows; }
    QString selectedAgentId() const;
    int selectedIndex() const;
    QString factsState() const { return m_factsState; }
    QString factsText() const { return m_factsText; }
    MapListModel *facts() { return &m_facts; }
    QVariantMap migrationBanner() const;
    QString migrationKind() const { return migrationBanner().value(QStringLiteral("kind")).toString(); }
    QString migrationText() const { return migrationBanner().value(QStringLiteral("text")).toString(); }
    QString legacyTitle() const;
    MapListModel *legacyEntries() { return &m_legacyRows; }
    bool indexingPaused() const;
    bool backfillRunning() const;
    QString historyQuery() const;
    QString hitsState() const { return m_hitsState; }
    QString hitsText() const { return m_hitsText; }
    MapListModel *hits() { return &m_hits; }
    QString skillsState() const { return m_skillsState; }
    QString skillsText() const { return m_skillsText; }
    MapListModel *skills() { return &m_skills; }
    bool userModelPaused() const;
    bool userModelRefreshing() const;
    QString modelState() const;
    QString modelText() const;
    QString modelUpdated() const { return m_modelUpdated; }
    RowListModel<MemoryModelSection> *modelSections() { return &m_modelSections; }

    Q_INVOKABLE void selectAgent(const QString &agentId);
    Q_INVOKABLE void back();
    // Identity.
    Q_INVOKABLE void refreshIdentity();
    Q_INVOKABLE void deleteFact(const QString &factId);
    Q_INVOKABLE void forgetAboutMe();
    Q_INVOKABLE void deleteLegacy(const QString &entryId);
    // History.
    Q_INVOKABLE void setIndexingPaused(bool paused);
    Q_INVOKABLE void backfill();
    Q_INVOKABLE void setHistoryQuery(const QString &text);
    Q_INVOKABLE void deleteHit(const QString &hitId);
    // Skills.
    Q_INVOKABLE void refreshSkills();
    Q_INVOKABLE void rateSkill(const QString &skillId, bool helped);
    Q_INVOKABLE void deleteSkill(const QString &skillId);
    // User model.
    Q_INVOKABLE void setUserModelPaused(bool paused);
    Q_INVOKABLE void reloadModel();
    Q_INVOKABLE void refreshModel();
    Q_INVOKABLE void exportModel();
    Q_INVOKABLE void copyToClipboard(const QString &text);
    Q_INVOKABLE void dismissConclusion(const QString &item, const QString &section);
    Q_INVOKABLE void wipeModel();

Q_SIGNALS:
    void changed();
    // The export's JSON, for its dialog.
    void exportReady(const QString &json);

private:
    void attach(Container &container);
    void bind();
    void agentChanged();
    void notice(const QString &text);
    void loadFacts();
    void loadHits();
    void loadSkills();
    void loadModel();
    void syncAgents();
    void syncLegacy();
    void clearAgentLists();

    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::shared_ptr<MemoryScreenState> m_state;
    std::shared_ptr<MemoryPrivacyNotifier> m_privacy;
    std::shared_ptr<LegacyMemoryNotifier> m_legacy;
    std::shared_ptr<MemoryMigrationTrigger> m_migration;
    QString m_boundAgent;

    MapListModel m_agentRows{mapRoles({"id", "label"}), mapKey(QStringLiteral("id"))};
    QString m_factsState = QStringLiteral("loading");
    QString m_factsText;
    MapListModel m_facts{mapRoles({"id", "content", "subtitle"}), mapKey(QStringLiteral("id"))};
    MapListModel m_legacyRows{mapRoles({"id", "content", "subtitle"}), mapKey(QStringLiteral("id"))};
    QString m_hitsState = QStringLiteral("prompt");
    QString m_hitsText;
    MapListModel m_hits{mapRoles({"id", "role", "roleLabel", "score", "timestamp", "content"}),
                        mapKey(QStringLiteral("id"))};
    QString m_skillsState = QStringLiteral("loading");
    QString m_skillsText;
    MapListModel m_skills{mapRoles({"id", "name", "auto", "scoreText", "scoreSign", "trigger", "tools", "success",
                                    "content", "corrections"}),
                          mapKey(QStringLiteral("id"))};
    QString m_modelState = QStringLiteral("loading");
    QString m_modelText;
    QString m_modelUpdated;
    // The sections' conclusions, one list per known section, made once.
    QHash<QString, MapListModel *> m_sectionItems;
    RowListModel<MemoryModelSection> m_modelSections{
        {{"key", [](const MemoryModelSection &s) { return s.key; }},
         {"title", [](const MemoryModelSection &s) { return s.title; }},
         {"icon", [](const MemoryModelSection &s) { return s.icon; }},
         {"items", [](const MemoryModelSection &s) { return QVariant::fromValue<QObject *>(s.items); }}},
        [](const MemoryModelSection &s) { return s.key; }};
    quint64 m_factsGen = 0;
    quint64 m_hitsGen = 0;
    quint64 m_skillsGen = 0;
    quint64 m_modelGen = 0;
};

} // namespace corvanell
