/*
 * Builds the rows of a persona picker for one agent and passes the user's choice back to the agent
 * list. The names, the current persona and the cards are worked out on demand from two list
 * notifiers and the agent id. A state change in either notifier, or a new agent id, emits changed,
 * and changed rebuilds the rows. attach() has to run first: until then no agent or custom persona
 * is found, and choosing or deleting does nothing.
 */
#include "features/agent_personas/viewmodels/persona_picker_view_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agents/viewmodels/agent_list_notifier.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {

// The accented chip of a persona's voice gender; "" for none.
QString genderChip(PersonaGender gender) {
    switch (gender) {
    case PersonaGender::female: return QStringLiteral("Female voice");
    case PersonaGender::male: return QStringLiteral("Male voice");
    case PersonaGender::neutral: return QStringLiteral("Neutral voice");
    case PersonaGender::unspecified: break;
    }
    return QString();
}

// Makes one persona row. value(0) gives an empty example when the persona has no example messages,
// where indexing would be out of range.
QVariantMap card(const AgentPersona &p, const QString &selectedId) {
    return {{QStringLiteral("kind"), QStringLiteral("persona")},
            {QStringLiteral("id"), p.id},
            {QStringLiteral("tags"), p.tags},
            {QStringLiteral("genderChip"), genderChip(p.gender)},
            {QStringLiteral("displayName"), p.displayName},
            {QStringLiteral("shortDescription"), p.shortDescription},
            {QStringLiteral("example"), p.exampleMessages.value(0)},
            {QStringLiteral("custom"), p.isCustom()},
            {QStringLiteral("selected"), p.id == selectedId}};
}

// A row without a card. The id is left out and reads as empty text in the row's key, so the create
// tile's key is "create::".
QVariantMap line(const QString &kind, const QString &heading = {}) {
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("heading"), heading}};
}

} // namespace

PersonaPickerViewModel::PersonaPickerViewModel(QObject *parent) : QObject(parent) {}

PersonaPickerViewModel::PersonaPickerViewModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

PersonaPickerViewModel::~PersonaPickerViewModel() = default;

void PersonaPickerViewModel::classBegin() {
    // QML calls classBegin before it assigns the element's properties, so the lists are attached
    // by the time agentId is set. An instance built with a container is already attached, and
    // attaching again would double its connections.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void PersonaPickerViewModel::attach(Container &container) {
    m_container = &container;
    m_custom = container.hold(customPersonaListProvider);
    m_agents = container.hold(agentListProvider);
    // Both notifiers and setAgentId lead into changed, so this one connection keeps the rows in
    // step with the properties.
    connect(this, &PersonaPickerViewModel::changed, this, &PersonaPickerViewModel::syncEntries);
    connect(m_custom.get(), &AsyncNotifierBase::stateChanged, this, &PersonaPickerViewModel::changed);
    connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &PersonaPickerViewModel::changed);
    // No signal has been emitted yet, so the first rows are built directly; a list that has no
    // value yet fills in on a later stateChanged.
    syncEntries();
}

void PersonaPickerViewModel::setAgentId(const QString &id) {
    if (m_agentId == id) return;
    m_agentId = id;
    Q_EMIT changed();
}

// Rebuilds the full list of rows. With ten built-in and three custom personas that is 1 + 1 + 10 +
// 1 + 3 + 1 = 17 rows; with no custom persona the "empty" row stands in and it is 15.
void PersonaPickerViewModel::syncEntries() {
    const QString selected = agentPersonaId();
    // Carries the same keys as card(), so a key added there is needed here too.
    const QVariantMap none{{QStringLiteral("kind"), QStringLiteral("none")},
                           {QStringLiteral("id"), kNoPersonaId},
                           {QStringLiteral("displayName"), QStringLiteral("No persona")},
                           {QStringLiteral("shortDescription"),
                            QStringLiteral("Use only the tone + delivery settings on the agent. The model writes in a "
                                           "neutral voice.")},
                           {QStringLiteral("example"), QString()},
                           {QStringLiteral("custom"), false},
                           {QStringLiteral("selected"), selected.isEmpty() || selected == kNoPersonaId},
                           {QStringLiteral("tags"), QStringList()},
                           {QStringLiteral("genderChip"), QString()}};
    // The two headings share a kind and have no id; only their text keeps their row keys apart.
    QList<QVariantMap> rows{none, line(QStringLiteral("heading"), QStringLiteral("Built-in personas"))};
    for (const QVariant &card : builtInPersonas()) rows.append(card.toMap());
    rows.append(line(QStringLiteral("heading"), QStringLiteral("Your custom personas")));
    const QVariantList custom = customPersonas();
    // Also the case while the custom list has no value yet.
    if (custom.isEmpty()) rows.append(line(QStringLiteral("empty")));
    for (const QVariant &card : custom) rows.append(card.toMap());
    rows.append(line(QStringLiteral("create")));
    m_entries.assign(std::move(rows));
}

QString PersonaPickerViewModel::agentName() const {
    if (const auto *agents = m_agents ? m_agents->state().value() : nullptr)
        for (const auto &a : *agents)
            if (a.id == m_agentId) return a.name;
    return QString();
}

// Empty when the agent has no persona, is not in the list, or the list has no value yet; callers
// cannot tell these apart.
QString PersonaPickerViewModel::agentPersonaId() const {
    if (const auto *agents = m_agents ? m_agents->state().value() : nullptr)
        for (const auto &a : *agents)
            if (a.id == m_agentId) return a.personaId.value_or(QString());
    return QString();
}

// Looks among the built-in personas first, so these names do not depend on the custom list. An id
// found in neither place reads as "No persona", for instance while the custom list has no value.
QString PersonaPickerViewModel::agentPersonaName() const {
    const QString id = agentPersonaId();
    if (id.isEmpty() || id == kNoPersonaId) return QStringLiteral("No persona");
    if (const auto builtIn = findBuiltInPersona(id)) return builtIn->displayName;
    if (const auto *custom = m_custom ? m_custom->state().value() : nullptr)
        for (const auto &p : *custom)
            if (p.id == id) return p.displayName;
    return QStringLiteral("No persona");
}

QVariantList PersonaPickerViewModel::builtInPersonas() const {
    QVariantList out;
    const QString selected = agentPersonaId();
    // The qualifier picks the free function with the catalogue; without it the method would call
    // itself.
    for (const auto &p : corvanell::builtInPersonas()) out.append(card(p, selected));
    return out;
}

QVariantList PersonaPickerViewModel::customPersonas() const {
    QVariantList out;
    const QString selected = agentPersonaId();
    if (const auto *custom = m_custom ? m_custom->state().value() : nullptr)
        for (const auto &p : *custom) out.append(card(p, selected));
    return out;
}

void PersonaPickerViewModel::choose(const QString &personaId) { detach(chooseTask(personaId), "PersonaPicker"); }

// The id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> PersonaPickerViewModel::chooseTask(QString personaId) {
    // An empty id is ignored, so removing a persona takes kNoPersonaId. That id differs from the
    // empty one of an agent without a persona, so it is still passed on then.
    if (!m_agents || m_agentId.isEmpty() || personaId.isEmpty() || personaId == agentPersonaId()) co_return;
    // This copy keeps the notifier alive across the suspension even if the view model is
    // destroyed; nothing after the await touches this object.
    auto agents = m_agents;
    co_await agents->setPersona(m_agentId, personaId);
}

void PersonaPickerViewModel::deletePersona(const QString &personaId) {
    if (m_custom) detach(m_custom->deletePersona(personaId), "PersonaPicker");
}

} // namespace corvanell
