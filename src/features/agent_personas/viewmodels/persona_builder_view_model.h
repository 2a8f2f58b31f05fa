#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "features/agent_personas/models/agent_persona.h"

namespace corvanell {

class Container;
class CustomPersonaListNotifier;
class LlmSettingsNotifier;

// The custom persona builder's form, filled by hand or by the persona
// designer from a free description, saved through the custom persona list.
// `openNew`/`openEdit` start a session; a design that returns after the
// next `close` or open changes nothing.
class PersonaBuilderViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString shortDescription READ shortDescription WRITE setShortDescription NOTIFY changed)
    Q_PROPERTY(QString voiceGuidance READ voiceGuidance WRITE setVoiceGuidance NOTIFY changed)
    Q_PROPERTY(QStringList examples READ examples NOTIFY changed)  // always four fields
    Q_PROPERTY(QString tags READ tags WRITE setTags NOTIFY changed)  // ", " between tags
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY changed)
    Q_PROPERTY(QStringList genders READ genders CONSTANT)
    Q_PROPERTY(int genderIndex READ genderIndex NOTIFY changed)
    // Speech: 1.0 and 0.5 unless the edited persona says otherwise; the voice
    // name and locale of an edited persona are kept as they were.
    Q_PROPERTY(double pitch READ pitch WRITE setPitch NOTIFY changed)
    Q_PROPERTY(double rate READ rate WRITE setRate NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasRealLlm READ hasRealLlm NOTIFY llmChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    static constexpr int kExampleFields = 4;

    explicit PersonaBuilderViewModel(QObject *parent = nullptr);
    explicit PersonaBuilderViewModel(Container &container, QObject *parent = nullptr);
    ~PersonaBuilderViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool editing() const { return m_initial.has_value(); }
    QString description() const { return m_description; }
    void setDescription(const QString &v);
    QString name() const { return m_name; }
    void setName(const QString &v);
    QString shortDescription() const { return m_shortDescription; }
    void setShortDescription(const QString &v);
    QString voiceGuidance() const { return m_voiceGuidance; }
    void setVoiceGuidance(const QString &v);
    QStringList examples() const { return m_examples; }
    QString tags() const { return m_tags; }
    void setTags(const QString &v);
    QString gender() const { return m_gender; }
    void setGender(const QString &v);
    QStringList genders() const;
    int genderIndex() const { return int(genders().indexOf(m_gender)); }
    double pitch() const { return m_pitch; }
    void setPitch(double v);
    double rate() const { return m_rate; }
    void setRate(double v);
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    bool hasRealLlm() const;
    bool saving() const { return m_saving; }
    // A title, a voice guidance and at least one example that are not blank.
    bool canSave() const;

    Q_INVOKABLE void openNew();
    // Edits the custom persona with this id; false when the list has none.
    Q_INVOKABLE bool openEdit(const QString &personaId);
    Q_INVOKABLE void close();
    Q_INVOKABLE void setExample(int index, const QString &text);
    Q_INVOKABLE void generate();
    QCoro::Task<> generateTask();
    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();

Q_SIGNALS:
    void changed();
    void llmChanged();
    // The stored persona's id (a new one's "custom." id).
    void saved(const QString &personaId);

private:
    void attach(Container &container);
    void reset();
    void fill(const AgentPersona &p);

    QPointer<Container> m_container;
    std::shared_ptr<CustomPersonaListNotifier> m_custom;
    std::shared_ptr<LlmSettingsNotifier> m_settings;
    quint64 m_session = 0;
    std::optional<AgentPersona> m_initial;
    QString m_description;
    QString m_name;
    QString m_shortDescription;
    QString m_voiceGuidance;
    QStringList m_examples;
    QString m_tags;
    QString m_gender;
    double m_pitch = 1.0;
    double m_rate = 0.5;
    bool m_busy = false;
    QString m_error;
    bool m_saving = false;
};

} // namespace corvanell
