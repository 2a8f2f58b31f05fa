#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentListNotifier;
class AppRouter;
class Container;
class LlmSettingsNotifier;
class OnboardingNotifier;

// What the first-run wizard's screen binds to: the shared wizard state, the
// provider cards of the key step (with their own expanded card and saving
// flag) and the two ways the wizard ends.
class OnboardingViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int step READ step NOTIFY stateChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY stateChanged)
    // Roles: id, name, blurb, helpLine, configured, expanded. Expanding a
    // card or saving a key changes its row only, so the cards stay.
    Q_PROPERTY(corvanell::RowListModelBase *providers READ providers CONSTANT)
    Q_PROPERTY(bool hasAnyKey READ hasAnyKey NOTIFY providersChanged)
    Q_PROPERTY(QString expandedProviderId READ expandedProviderId NOTIFY providersChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit OnboardingViewModel(QObject *parent = nullptr);
    explicit OnboardingViewModel(Container &container, QObject *parent = nullptr);
    ~OnboardingViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    int step() const;
    QString userName() const;
    MapListModel *providers() { return &m_providers; }
    bool hasAnyKey() const;
    QString expandedProviderId() const { return m_expanded; }
    bool saving() const { return m_saving; }
    bool finishing() const { return m_finishing; }

    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void previousStep();
    Q_INVOKABLE void setUserName(const QString &name);
    // A name of only spaces keeps the wizard on the profile step.
    Q_INVOKABLE static bool isNameAcceptable(const QString &name) { return !name.trimmed().isEmpty(); }
    // Expands one card (collapsing any other); the screen clears its key field.
    Q_INVOKABLE void expandProvider(const QString &providerId);
    Q_INVOKABLE void saveKey(const QString &providerId, const QString &key);
    QCoro::Task<> saveKeyTask(QString providerId, QString key);
    // Completes the wizard, then creates the first agent with the chosen role
    // and asks for its set-up conversation.
    Q_INVOKABLE void createFirstAgent(const QString &roleTemplateId);
    QCoro::Task<> createFirstAgentTask(QString roleTemplateId);
    Q_INVOKABLE void skip();
    QCoro::Task<> skipTask();

Q_SIGNALS:
    void stateChanged();
    void providersChanged();
    void savingChanged();
    void finishingChanged();

private:
    void syncProviders();
    void attach(Container &container);
    void setSaving(bool on);
    void setFinishing(bool on);

    // Follows the per-user holders when a user switch replaces them.
    void holdWizard(Container &container);
    void holdSettings(Container &container);

    QPointer<Container> m_container;
    std::shared_ptr<OnboardingNotifier> m_wizard;
    std::shared_ptr<LlmSettingsNotifier> m_settings;
    std::shared_ptr<AppRouter> m_router;
    QString m_expanded;
    MapListModel m_providers{mapRoles({"id", "name", "blurb", "helpLine", "configured", "expanded"})};
    bool m_saving = false;
    bool m_finishing = false;
};

} // namespace corvanell
