#pragma once

#include "features/agent_personas/models/agent_persona.h"
#include "features/agents/models/agent.h"
#include "features/agents/services/avatar_picker_service.h"
#include "shared/models/row_list_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentListNotifier;
class AnalyticsService;
class Container;
class CurrentUserRole;
class CustomPersonaListNotifier;
struct AgentBudgetState;

// The rules of the agent settings page, kept apart from the page so they
// can be checked on their own.
namespace agent_detail {
// The new name when the answer is a text that is not blank and differs from
// the current name; nothing otherwise.
std::optional<QString> renamed(const QString &current, const QString &answer);
// The new role when the trimmed answer differs from the current role (blank
// clears it); nothing otherwise.
std::optional<QString> reroled(const QString &current, const QString &answer);
// "research, , scheduling ," -> {"research", "scheduling"}: split at commas,
// trimmed, blanks dropped, order and repeats kept.
QStringList parseTaskTypes(const QString &text);
// The rule row's subtitle: "Any task" or the types, then " · needs approval".
QString ruleSubtitle(const DelegationRule &rule);
// The slider stop nearest to `value` on a slider from `from` to `to` with
// `divisions` equal steps, in whole cents (the monthly slider's third stop is
// 20.96).
double sliderStop(double value, double from, double to, int divisions);
inline double monthlyCapStop(double value) { return sliderStop(value, 1, 500, 50); }
inline double dailyCapStop(double value) { return sliderStop(value, 1, 50, 49); }
// "$21": a cap amount rounded to whole dollars.
QString dollars(double amount);
// Shown when an agent without a role template has more than 20 tools.
bool showsRoleBanner(const Agent &agent);
QString roleBannerText(int toolCount);
// The spend line's end: "Cap reached — agent is blocked from new replies."
// or "<ratio %>% of cap".
QString budgetStatusText(const AgentBudgetState &state);
QColor budgetColor(const AgentBudgetState &state);
} // namespace agent_detail

// The agent settings page of one agent: every value it shows comes from the
// reloaded agent list, and every change goes through the agent list, which
// stores it, mirrors it like every agent record and writes its audit entry.
// The cost caps keep their own switch and amount state from the moment the
// agent is first shown, as sliders that are being dragged must.
class AgentDetailViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(QString photo READ photo NOTIFY changed)
    Q_PROPERTY(bool photoBusy READ photoBusy NOTIFY photoBusyChanged)
    // Model section.
    Q_PROPERTY(corvanell::RowListModelBase *models READ models CONSTANT)  // {id, displayName, provider, tagline}
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY changed)
    Q_PROPERTY(QString modelSummary READ modelSummary NOTIFY changed)
    // Persona section.
    Q_PROPERTY(QString personaId READ personaId NOTIFY changed)
    Q_PROPERTY(QString personaTitle READ personaTitle NOTIFY changed)
    Q_PROPERTY(QString personaDescription READ personaDescription NOTIFY changed)
    Q_PROPERTY(QString personaExample READ personaExample NOTIFY changed)
    Q_PROPERTY(QString personaButton READ personaButton NOTIFY changed)
    Q_PROPERTY(QString voiceName READ voiceName NOTIFY changed)
    Q_PROPERTY(QString voiceCaption READ voiceCaption NOTIFY changed)
    Q_PROPERTY(bool hasVoiceOverride READ hasVoiceOverride NOTIFY changed)
    // {voiceName, locale, pitch, rate}: where the voice picker starts.
    Q_PROPERTY(QVariantMap voiceStart READ voiceStart NOTIFY changed)
    // Tools and permissions.
    Q_PROPERTY(bool hasRole READ hasRole NOTIFY changed)
    Q_PROPERTY(QString roleLine READ roleLine NOTIFY changed)
    Q_PROPERTY(QString roleDetail READ roleDetail NOTIFY changed)
    Q_PROPERTY(QString roleIcon READ roleIcon NOTIFY changed)
    Q_PROPERTY(QString roleTemplateId READ roleTemplateId NOTIFY changed)
    Q_PROPERTY(int toolCount READ toolCount NOTIFY changed)
    Q_PROPERTY(bool showsRoleBanner READ showsRoleBanner NOTIFY changed)
    Q_PROPERTY(QString roleBannerText READ roleBannerText NOTIFY changed)
    Q_PROPERTY(corvanell::RowListModelBase *tools READ tools CONSTANT)  // {toolId, displayName, description, on}
    Q_PROPERTY(QVariantMap permissions READ permissions NOTIFY changed)
    // Delegation.
    Q_PROPERTY(corvanell::RowListModelBase *rules READ rules CONSTANT)  // {targetId, name, photo, subtitle}
    Q_PROPERTY(corvanell::RowListModelBase *targets READ targets CONSTANT)  // {id, name}
    // Cost caps: the section's own state.
    Q_PROPERTY(bool capped READ capped NOTIFY capsChanged)
    Q_PROPERTY(double capValue READ capValue NOTIFY capsChanged)
    Q_PROPERTY(bool dailyCapped READ dailyCapped NOTIFY capsChanged)
    Q_PROPERTY(double dailyValue READ dailyValue NOTIFY capsChanged)
    Q_PROPERTY(bool budgetShown READ budgetShown NOTIFY budgetChanged)
    Q_PROPERTY(QString budgetSpent READ budgetSpent NOTIFY budgetChanged)
    Q_PROPERTY(QString budgetStatus READ budgetStatus NOTIFY budgetChanged)
    Q_PROPERTY(QColor budgetColor READ budgetColor NOTIFY budgetChanged)
    Q_PROPERTY(double budgetFill READ budgetFill NOTIFY budgetChanged)
    // Skills and publishing.
    Q_PROPERTY(corvanell::RowListModelBase *skills READ skills CONSTANT)  // {skillId, displayName, description, granted, custom, tokens}
    Q_PROPERTY(QString skillsSubtitle READ skillsSubtitle NOTIFY changed)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY changed)
    Q_PROPERTY(bool clonedFromTemplate READ clonedFromTemplate NOTIFY changed)
public:
    explicit AgentDetailViewModel(QObject *parent = nullptr);
    explicit AgentDetailViewModel(Container &container, QObject *parent = nullptr);
    ~AgentDetailViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString &id);
    bool found() const { return m_agent.has_value(); }
    QString name() const { return m_agent ? m_agent->name : QString(); }
    QString role() const { return m_agent ? m_agent->role : QString(); }
    QString photo() const { return m_agent ? m_agent->avatarBytes.value_or(QString()) : QString(); }
    bool photoBusy() const { return m_photoBusy; }
    RowListModelBase *models() { return &m_models; }
    int modelIndex() const;
    QString modelSummary() const;
    QString personaId() const { return m_agent ? m_agent->personaId.value_or(QString()) : QString(); }
    QString personaTitle() const;
    QString personaDescription() const;
    QString personaExample() const;
    QString personaButton() const;
    QString voiceName() const;
    QString voiceCaption() const;
    bool hasVoiceOverride() const { return m_agent && m_agent->ttsVoiceName.has_value(); }
    QVariantMap voiceStart() const;
    bool hasRole() const;
    QString roleLine() const;
    QString roleDetail() const;
    QString roleIcon() const;
    QString roleTemplateId() const { return m_agent ? m_agent->roleTemplateId.value_or(QString()) : QString(); }
    int toolCount() const { return m_agent ? int(m_agent->enabledTools.size()) : 0; }
    bool showsRoleBanner() const { return m_agent && agent_detail::showsRoleBanner(*m_agent); }
    QString roleBannerText() const { return agent_detail::roleBannerText(toolCount()); }
    RowListModelBase *tools() { return &m_tools; }
    QVariantMap permissions() const;
    RowListModelBase *rules() { return &m_rules; }
    RowListModelBase *targets() { return &m_targets; }
    bool capped() const { return m_capped; }
    double capValue() const { return m_capValue; }
    bool dailyCapped() const { return m_dailyCapped; }
    double dailyValue() const { return m_dailyValue; }
    bool budgetShown() const;
    QString budgetSpent() const;
    QString budgetStatus() const;
    QColor budgetColor() const;
    double budgetFill() const;
    RowListModelBase *skills() { return &m_skills; }
    QString skillsSubtitle() const;
    bool canPublish() const;
    bool clonedFromTemplate() const { return m_agent && m_agent->sourceTemplateId.has_value(); }

    // Header.
    Q_INVOKABLE void rename(const QString &answer);
    Q_INVOKABLE void editRole(const QString &answer);
    Q_INVOKABLE void removePhoto();
    // The file the user picked ("" when the dialog was closed); reports
    // `photoFailed` with the message on failure.
    Q_INVOKABLE void pickPhoto(const QUrl &file);
    Q_INVOKABLE void takePhoto();
    QCoro::Task<> pickPhotoTask(QUrl file, bool camera);
    Q_INVOKABLE void openChat();
    // Sections.
    Q_INVOKABLE void setModel(const QString &modelId);
    Q_INVOKABLE void setPersona(const QString &personaId);
    Q_INVOKABLE void setVoiceOverride(const QString &voiceName, const QString &locale, double pitch, double rate);
    Q_INVOKABLE void clearVoiceOverride();
    Q_INVOKABLE void toggleTool(const QString &toolId);
    Q_INVOKABLE void assignRole(const QString &roleTemplateId);
    // "canSendMessages", "canModifyFiles", "canSpendMoney", "canDelegate".
    Q_INVOKABLE void setPermission(const QString &flag, bool on);
    Q_INVOKABLE void addRule(const QString &targetId, const QString &taskTypes, bool requiresApproval);
    Q_INVOKABLE void removeRule(const QString &targetId);
    Q_INVOKABLE void setCapped(bool on);
    Q_INVOKABLE void setDailyCapped(bool on);
    // While dragging: only the shown amount changes.
    Q_INVOKABLE void dragCap(double value);
    Q_INVOKABLE void dragDailyCap(double value);
    // On release: the amount is stored.
    Q_INVOKABLE void releaseCap(double value);
    Q_INVOKABLE void releaseDailyCap(double value);
    Q_INVOKABLE void setSkillGranted(const QString &skillId, bool granted);
    // Removes a custom skill from the user's skills (here, then in the
    // cloud); agents' grants stay, but no agent receives it any longer.
    Q_INVOKABLE void deleteCustomSkill(const QString &skillId);
    QCoro::Task<> deleteCustomSkillTask(QString skillId);
    Q_INVOKABLE void publish();
    QCoro::Task<> publishTask();
    Q_INVOKABLE void openSelfNotes();

Q_SIGNALS:
    void agentIdChanged();
    void changed();
    void capsChanged();
    void budgetChanged();
    void photoBusyChanged();
    void photoFailed(const QString &message);
    void published();

private:
    void attach(Container &container);
    void bind();
    void recompute();
    const QList<Agent> *agents() const;
    std::optional<AgentPersona> persona() const;
    void setPhotoBusy(bool busy);

    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_list;
    std::shared_ptr<CustomPersonaListNotifier> m_personas;
    std::shared_ptr<CurrentUserRole> m_userRole;
    std::shared_ptr<AnalyticsService> m_analytics;
    QList<QMetaObject::Connection> m_links;
    QString m_agentId;
    std::optional<Agent> m_agent;
    bool m_capsSet = false;
    bool m_capped = false;
    double m_capValue = 25;
    bool m_dailyCapped = false;
    double m_dailyValue = 5;
    bool m_photoBusy = false;
    MapListModel m_models{mapRoles({"id", "displayName", "provider", "tagline"})};
    MapListModel m_tools{mapRoles({"toolId", "displayName", "description", "on"})};
    MapListModel m_rules{mapRoles({"targetId", "name", "photo", "subtitle"})};
    MapListModel m_targets{mapRoles({"id", "name"})};
    MapListModel m_skills{mapRoles({"skillId", "displayName", "description", "heading", "granted", "custom", "tokens"})};
};

} // namespace corvanell
