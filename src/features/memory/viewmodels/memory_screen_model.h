#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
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
    // [{id, label}]: "<name> (<role>)", or the name alone.
    Q_PROPERTY(QVariantList agents READ agents NOTIFY changed)
    // The shown agent: the stored choice when listed, else the first agent.
    Q_PROPERTY(QString selectedAgentId READ selectedAgentId NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)

    // Identity: "loading", "failed", "cloudError", "empty" or "ready"; text for the non-ready states.
    Q_PROPERTY(QString factsState READ factsState NOTIFY changed)
    Q_PROPERTY(QString factsText READ factsText NOTIFY changed)
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)  // [{id, content, subtitle}]
    // The migration banner: "" (none), "done" or "partial", and its text.
    Q_PROPERTY(QString migrationKind READ migrationKind NOTIFY changed)
    Q_PROPERTY(QString migrationText READ migrationText NOTIFY changed)
    Q_PROPERTY(QString legacyTitle READ legacyTitle NOTIFY changed)  // "" when none
    Q_PROPERTY(QVariantList legacyEntries READ legacyEntries NOTIFY changed)  // [{id, content, subtitle}]

    // History.
    Q_PROPERTY(bool indexingPaused READ indexingPaused NOTIFY changed)
    Q_PROPERTY(bool backfillRunning READ backfillRunning NOTIFY changed)
    Q_PROPERTY(QString historyQuery READ historyQuery NOTIFY changed)
    // "prompt", "loading", "failed", "empty" or "ready"; text for the non-ready states.
    Q_PROPERTY(QString hitsState READ hitsState NOTIFY changed)
    Q_PROPERTY(QString hitsText READ hitsText NOTIFY changed)
    Q_PROPERTY(QVariantList hits READ hits NOTIFY changed)  // [{id, role, roleLabel, score, timestamp, content}]

    // Skills: "loading", "failed", "empty" or "ready".
    Q_PROPERTY(QString skillsState READ skillsState NOTIFY changed)
    Q_PROPERTY(QString skillsText READ skillsText NOTIFY changed)
    // [{id, name, auto, scoreText, scoreSign, trigger, tools, success, content, corrections}]
    Q_PROPERTY(QVariantList skills READ skills NOTIFY changed)

    // User model: "paused", "loading", "failed", "none", "noConclusions" or "ready".
    Q_PROPERTY(bool userModelPaused READ userModelPaused NOTIFY changed)
    Q_PROPERTY(bool userModelRefreshing READ userModelRefreshing NOTIFY changed)
    Q_PROPERTY(QString modelState READ modelState NOTIFY changed)
    Q_PROPERTY(QString modelText READ modelText NOTIFY changed)
    Q_PROPERTY(QString modelUpdated READ modelUpdated NOTIFY changed)  // "Last updated: …" or ""
    // [{key, title, icon, items: [text]}], non-empty sections only.
    Q_PROPERTY(QVariantList modelSections READ modelSections NOTIFY changed)
public:
    explicit MemoryScreenModel(QObject *parent = nullptr);
    MemoryScreenModel(Container &container, QObject *parent = nullptr);
    ~MemoryScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString agentsState() const;
    QString agentsError() const;
    QVariantList agents() const;
    QString selectedAgentId() const;
    int selectedIndex() const;
    QString factsState() const { return m_factsState; }
    QString factsText() const { return m_factsText; }
    QVariantList facts() const { return m_facts; }
    QVariantMap migrationBanner() const;
    QString migrationKind() const { return migrationBanner().value(QStringLiteral("kind")).toString(); }
    QString migrationText() const { return migrationBanner().value(QStringLiteral("text")).toString(); }
    QString legacyTitle() const;
    QVariantList legacyEntries() const;
    bool indexingPaused() const;
    bool backfillRunning() const;
    QString historyQuery() const;
    QString hitsState() const { return m_hitsState; }
    QString hitsText() const { return m_hitsText; }
    QVariantList hits() const { return m_hits; }
    QString skillsState() const { return m_skillsState; }
    QString skillsText() const { return m_skillsText; }
    QVariantList skills() const { return m_skills; }
    bool userModelPaused() const;
    bool userModelRefreshing() const;
    QString modelState() const;
    QString modelText() const;
    QString modelUpdated() const { return m_modelUpdated; }
    QVariantList modelSections() const { return m_modelSections; }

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

    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::shared_ptr<MemoryScreenState> m_state;
    std::shared_ptr<MemoryPrivacyNotifier> m_privacy;
    std::shared_ptr<LegacyMemoryNotifier> m_legacy;
    std::shared_ptr<MemoryMigrationTrigger> m_migration;
    QString m_boundAgent;

    QString m_factsState = QStringLiteral("loading");
    QString m_factsText;
    QVariantList m_facts;
    QString m_hitsState = QStringLiteral("prompt");
    QString m_hitsText;
    QVariantList m_hits;
    QString m_skillsState = QStringLiteral("loading");
    QString m_skillsText;
    QVariantList m_skills;
    QString m_modelState = QStringLiteral("loading");
    QString m_modelText;
    QString m_modelUpdated;
    QVariantList m_modelSections;
    quint64 m_factsGen = 0;
    quint64 m_hitsGen = 0;
    quint64 m_skillsGen = 0;
    quint64 m_modelGen = 0;
};

} // namespace corvanell
