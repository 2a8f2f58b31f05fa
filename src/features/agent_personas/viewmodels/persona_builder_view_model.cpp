/*
 * Holds the persona builder's form and runs its two slow operations, designing and saving, as
 * detached coroutines. Opening or closing the form raises a session number; each coroutine
 * remembers the number it started with and drops its outcome if it has changed. A design only
 * fills the fields, and nothing is stored until a save sends them through the shared persona list.
 */
#include "features/agent_personas/viewmodels/persona_builder_view_model.h"

#include <algorithm>
#include <cmath>

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/agent_personas/services/persona_designer_service.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "shared/services/llm/llm_settings.h"

#include <QQmlEngine>

namespace corvanell {

PersonaBuilderViewModel::PersonaBuilderViewModel(QObject *parent) : QObject(parent) { reset(); }

PersonaBuilderViewModel::PersonaBuilderViewModel(Container &container, QObject *parent) : QObject(parent) {
    reset();
    attach(container);
}

PersonaBuilderViewModel::~PersonaBuilderViewModel() = default;

// QML calls this after creating the object and before setting its properties, so the handles are
// ready for the first bindings. An object given its container in the constructor keeps that one.
void PersonaBuilderViewModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

// Forwarding the settings signal is what makes QML read hasRealLlm again when keys change.
void PersonaBuilderViewModel::attach(Container &container) {
    m_container = &container;
    m_custom = container.hold(customPersonaListProvider);
    m_settings = container.hold(llmSettingsNotifierProvider);
    connect(m_settings.get(), &LlmSettingsNotifier::stateChanged, this, &PersonaBuilderViewModel::llmChanged);
}

// Raising the session first cuts off a design or save still under way. No signal is sent, so
// callers must emit changed() once the form is in its final state.
void PersonaBuilderViewModel::reset() {
    ++m_session;
    m_initial.reset();
    m_description.clear();
    m_name.clear();
    m_shortDescription.clear();
    m_voiceGuidance.clear();
    // The list has exactly kExampleFields entries from here on; fill() and setExample() index into
    // it relying on that.
    m_examples = QStringList(kExampleFields, QString());
    m_tags.clear();
    m_gender = enumName(personaGenderNames, PersonaGender::unspecified);
    m_pitch = 1.0;
    m_rate = 0.5;
    m_busy = false;
    m_error.clear();
    m_saving = false;
}

// Description, pitch and rate are left alone, so a generated design keeps the user's speech
// settings; openEdit() sets those two itself.
void PersonaBuilderViewModel::fill(const AgentPersona &p) {
    m_name = p.displayName;
    m_shortDescription = p.shortDescription;
    m_voiceGuidance = p.voiceGuidance;
    // value(i) gives an empty string past the end: a persona with two examples leaves the third
    // and fourth fields blank.
    for (int i = 0; i < kExampleFields; ++i) m_examples[i] = p.exampleMessages.value(i);
    m_tags = p.tags.join(QStringLiteral(", "));
    m_gender = enumName(personaGenderNames, p.gender);
}

// Setting an equal value sends no signal, which keeps two-way QML bindings from echoing back and
// forth.
#define SETTER(Name, member)                                                                                         \
    void PersonaBuilderViewModel::Name(const QString &v) {                                                           \
        if (member == v) return;                                                                                     \
        member = v;                                                                                                  \
        Q_EMIT changed();                                                                                            \
    }
SETTER(setDescription, m_description)
SETTER(setName, m_name)
SETTER(setShortDescription, m_shortDescription)
SETTER(setVoiceGuidance, m_voiceGuidance)
SETTER(setTags, m_tags)
#undef SETTER

void PersonaBuilderViewModel::setGender(const QString &v) {
    // A name outside the known list is ignored, so m_gender always has an entry in genders() and
    // genderIndex() finds it.
    if (m_gender == v || !genders().contains(v)) return;
    m_gender = v;
    Q_EMIT changed();
}

QStringList PersonaBuilderViewModel::genders() const {
    QStringList out;
    for (const auto &entry : personaGenderNames) out.append(entry.name.toString());
    return out;
}

bool PersonaBuilderViewModel::hasRealLlm() const {
    // The rule of personaDesignerHasRealLlmProvider, read from the notifier
    // so it is current when its signal arrives.
    return m_settings && !m_settings->state().configuredProviderIds().isEmpty();
}

// Rounds to two decimals before comparing: 1.234 becomes 1.23, and 1.004 on a pitch of 1.0 rounds
// to 1.0 and sends no signal.
void PersonaBuilderViewModel::setPitch(double v) {
    v = std::round(v * 100) / 100;
    if (m_pitch == v) return;
    m_pitch = v;
    Q_EMIT changed();
}

void PersonaBuilderViewModel::setRate(double v) {
    v = std::round(v * 100) / 100;
    if (m_rate == v) return;
    m_rate = v;
    Q_EMIT changed();
}

bool PersonaBuilderViewModel::canSave() const {
    return !m_name.trimmed().isEmpty() && !m_voiceGuidance.trimmed().isEmpty() &&
           std::any_of(m_examples.begin(), m_examples.end(), [](const QString &e) { return !e.trimmed().isEmpty(); });
}

void PersonaBuilderViewModel::openNew() {
    reset();
    Q_EMIT changed();
}

// The form is cleared before the search, so an unknown id, or a list that has no value yet, leaves
// a blank form that is not in editing mode. The persona is copied, so a later reload of the list
// does not affect the edit.
bool PersonaBuilderViewModel::openEdit(const QString &personaId) {
    reset();
    if (const auto *list = m_custom ? m_custom->state().value() : nullptr)
        for (const auto &p : *list)
            if (p.id == personaId) {
                m_initial = p;
                fill(p);
                m_pitch = p.ttsPitch;
                m_rate = p.ttsRate;
            }
    Q_EMIT changed();
    return m_initial.has_value();
}

// The fields stay as they are until the next open. Busy is cleared here because the cut-off design
// returns without doing so.
void PersonaBuilderViewModel::close() {
    ++m_session;
    m_busy = false;
    Q_EMIT changed();
}

void PersonaBuilderViewModel::setExample(int index, const QString &text) {
    if (index < 0 || index >= kExampleFields || m_examples[index] == text) return;
    m_examples[index] = text;
    Q_EMIT changed();
}

void PersonaBuilderViewModel::generate() { detach(generateTask(), "PersonaBuilder"); }

QCoro::Task<> PersonaBuilderViewModel::generateTask() {
    const QString text = m_description.trimmed();
    if (text.isEmpty() || m_busy || !m_container) co_return;
    // Both are taken before the co_await. If a design starts in session 3 and the form is closed,
    // the session is 4 when the reply arrives and the reply is dropped.
    QPointer self = this;
    const quint64 session = m_session;
    std::shared_ptr<PersonaDesignerService> designer = m_container->hold(personaDesignerServiceProvider);
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    const PersonaDesignResult result = co_await designer->generate(text);
    // The pointer is tested first, since reading m_session needs a living object.
    if (!self || session != m_session) co_return;
    m_busy = false;
    // A failed design leaves the fields as the user had them; a successful one overwrites them.
    if (const auto *failure = std::get_if<PersonaDesignError>(&result))
        m_error = failure->message;
    else
        fill(std::get<PersonaDesignOk>(result).persona);
    Q_EMIT changed();
}

void PersonaBuilderViewModel::save() { detach(saveTask(), "PersonaBuilder"); }

QCoro::Task<> PersonaBuilderViewModel::saveTask() {
    if (!canSave() || m_saving || !m_custom) co_return;
    QPointer self = this;
    const quint64 session = m_session;
    // The local handle keeps the list alive through the write even if this object is destroyed.
    auto list = m_custom;
    m_saving = true;
    Q_EMIT changed();

    // An edit starts from the original, so its id and whatever the form does not show survive the
    // save. The persona is complete before the co_await, so later typing does not reach it.
    AgentPersona persona = m_initial.value_or(AgentPersona{});
    if (!m_initial) persona.id = QStringLiteral("pending");
    persona.displayName = m_name.trimmed();
    persona.shortDescription = m_shortDescription.trimmed();
    persona.voiceGuidance = m_voiceGuidance.trimmed();
    persona.exampleMessages.clear();
    // Blank fields are dropped and the order is kept: "Hi", "", "Yo", "" is saved as "Hi", "Yo".
    for (const auto &e : m_examples)
        if (!e.trimmed().isEmpty()) persona.exampleMessages.append(e.trimmed());
    persona.tags.clear();
    // "Calm, ,Surf-Coach" becomes "calm" and "surf-coach"; repeated tags are kept.
    for (const auto &t : m_tags.split(QLatin1Char(',')))
        if (!t.trimmed().isEmpty()) persona.tags.append(t.trimmed().toLower());
    persona.gender = enumFromName(personaGenderNames, QJsonValue(m_gender), PersonaGender::unspecified);
    persona.ttsPitch = m_pitch;
    persona.ttsRate = m_rate;

    // An edit keeps its id, while a new persona's "pending" is replaced by the id the store gave
    // it.
    QString storedId = persona.id;
    if (m_initial) {
        co_await list->updatePersona(persona);
    } else {
        const AgentPersona stored = co_await list->createPersona(persona);
        storedId = stored.id;
    }
    // The write is already done here; a changed session only withholds the signal, so a form
    // opened since is not told of an older save.
    if (!self || session != m_session) co_return;
    Q_EMIT saved(storedId);
}

} // namespace corvanell
