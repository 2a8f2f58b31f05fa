#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class LlmSettingsNotifier;
class MessageBar;

// "Refreshed — <N> model(s) available."
QString refreshedModelsText(qsizetype count);

// One language-model key card of the settings screen (its provider id and
// label are set by the screen): the stored key in masked form, the shared
// settings' loading state and error, and the card's own save, removal and
// model-list refresh. Messages go to the app's message bar, and only while
// the card exists.
class LlmKeyCardModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString providerId READ providerId WRITE setProviderId NOTIFY stateChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY stateChanged)
    Q_PROPERTY(QString maskedKey READ maskedKey NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY busyChanged)
public:
    explicit LlmKeyCardModel(QObject *parent = nullptr);
    explicit LlmKeyCardModel(Container &container, QObject *parent = nullptr);
    ~LlmKeyCardModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString providerId() const { return m_providerId; }
    void setProviderId(const QString &id);
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    bool loading() const;
    bool hasKey() const;
    QString maskedKey() const;
    QString errorMessage() const;
    bool busy() const { return m_busy; }
    bool refreshing() const { return m_refreshing; }

    // Saves the trimmed key; a blank text does nothing. True when a save was
    // started (the screen then empties the field once it succeeds: `saved`).
    Q_INVOKABLE bool saveKey(const QString &text);
    QCoro::Task<bool> saveKeyTask(QString text);
    Q_INVOKABLE void clearKey();
    QCoro::Task<> clearKeyTask();
    Q_INVOKABLE void refreshModels();
    QCoro::Task<> refreshModelsTask();

Q_SIGNALS:
    void stateChanged();
    void busyChanged();
    // The key just typed is stored: the field may be emptied.
    void saved();

private:
    void attach(Container &container);
    void holdSettings();
    void setBusy(bool on);
    void setRefreshing(bool on);

    QPointer<Container> m_container;
    std::shared_ptr<LlmSettingsNotifier> m_settings;
    std::shared_ptr<MessageBar> m_messages;
    QString m_providerId;
    QString m_label;
    bool m_busy = false;
    bool m_refreshing = false;
};

} // namespace corvanell
