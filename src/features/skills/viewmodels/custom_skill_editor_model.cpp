/*
 * Turns a typed form or a pasted SKILL.md into a custom markdown skill and stores it. Both
 * converters return either a skill or an error text, so `saveTask` treats the two modes alike from
 * there on. `load` resets the form and fills it from the repository; `save` starts `saveTask`,
 * which validates, checks for an id clash and then awaits the write. `changed` announces the state
 * along the way, `saved` only a finished write.
 */
#include "features/skills/viewmodels/custom_skill_editor_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"

#include <QQmlEngine>
#include <QRegularExpression>

namespace corvanell {

namespace {
bool followsIdRule(const QString &id) {
    // `web-search-2` passes; `Web` fails on its capital, and an empty id fails because `+` needs
    // at least one character.
    static const QRegularExpression idRule(QStringLiteral("^[a-z0-9-]+$"));
    return idRule.match(id).hasMatch();
}
} // namespace

std::variant<AgentSkill, QString> customSkillFromForm(const QString &id, const QString &description,
                                                      const QString &body, const QString &category) {
    const QString trimmedId = id.trimmed();
    if (trimmedId.isEmpty()) return QStringLiteral("Id is required.");
    if (!followsIdRule(trimmedId)) return QStringLiteral("Id must be lowercase letters, digits, and hyphens only.");
    if (description.trimmed().isEmpty()) return QStringLiteral("Description is required — that's the trigger string.");
    if (body.trimmed().isEmpty()) return QStringLiteral("Body is required.");
    AgentSkill skill;
    skill.id = trimmedId;
    skill.displayName = trimmedId;
    skill.description = description.trimmed();
    // The body is kept untrimmed, unlike the other fields, since leading spaces can carry meaning
    // in markdown.
    skill.body = body;
    // A blank category leaves the field at its default instead of storing an empty name.
    if (!category.trimmed().isEmpty()) skill.category = category.trimmed();
    skill.source = AgentSkillSource::custom;
    return skill;
}

std::variant<AgentSkill, QString> customSkillFromPaste(const QString &text) {
    if (text.trimmed().isEmpty()) return QStringLiteral("Paste a SKILL.md first.");
    AgentSkill skill;
    try {
        skill = AgentSkill::parseSkillMd(text);
    } catch (const SkillMdFormatError &e) {
        return e.message();
    }
    if (!followsIdRule(skill.id)) return QStringLiteral("SKILL.md `name` must be lowercase letters, digits, and hyphens only.");
    return skill;
}

CustomSkillEditorModel::CustomSkillEditorModel(QObject *parent) : QObject(parent) {}

CustomSkillEditorModel::CustomSkillEditorModel(Container &container, QObject *parent)
    : QObject(parent), m_container(&container) {}

void CustomSkillEditorModel::classBegin() {
    // The QML engine isn't known in the constructor, so the lookup waits until here; a container
    // passed to the constructor is kept.
    if (!m_container) m_container = &engineContainer(qmlEngine(this));
}

void CustomSkillEditorModel::load(const QString &skillId) {
    // Everything is cleared before the lookup, so an unknown id ends as a blank new form, not as
    // the skill shown before.
    m_editing = false;
    m_pasteMode = false;
    m_id = m_editedId = m_description = m_body = m_category = m_pasted = m_error = QString();
    if (!skillId.isEmpty() && m_container)
        for (const auto &s : m_container->read(customAgentSkillRepositoryProvider).loadAll())
            if (s.id == skillId) {
                m_editing = true;
                // `m_id` can change with the form, while `m_editedId` keeps the stored id for the
                // clash check in `saveTask`.
                m_id = m_editedId = s.id;
                m_description = s.description;
                m_body = s.body;
                m_category = s.category.value_or(QString());
                break;
            }
    Q_EMIT changed();
}

void CustomSkillEditorModel::save() {
    // A call during a pending write is dropped here, so it starts no second one.
    if (m_saving) return;
    detach(saveTask(), "CustomSkillEditor");
}

QCoro::Task<> CustomSkillEditorModel::saveTask() {
    QPointer self(this);
    if (!m_container) co_return;
    m_saving = true;
    m_error.clear();
    Q_EMIT changed();
    const auto built = m_pasteMode ? customSkillFromPaste(m_pasted)
                                   : customSkillFromForm(m_id, m_description, m_body, m_category);
    if (const QString *error = std::get_if<QString>(&built)) {
        m_error = *error;
        m_saving = false;
        Q_EMIT changed();
        co_return;
    }
    auto repo = m_container->hold(customAgentSkillRepositoryProvider);
    AgentSkill skill = std::get<AgentSkill>(built);
    // Storing is by id: a new skill (or a paste naming another one) with an
    // id already in use would replace that skill.
    if (skill.id != m_editedId)
        for (const auto &s : repo->loadAll())
            if (s.id == skill.id) {
                m_error = QStringLiteral("A custom skill with id \"%1\" already exists.").arg(skill.id);
                m_saving = false;
                Q_EMIT changed();
                co_return;
            }
    // Nothing suspends before this write, so the code above uses the members directly. The editor
    // can be destroyed during the await, so from here on it is reached through `self`.
    try {
        co_await repo->upsert(skill);
    } catch (...) {  // the form stops saving; the failure goes on to the caller
        if (self) {
            self->m_saving = false;
            Q_EMIT self->changed();
        }
        throw;
    }
    if (!self) co_return;
    self->m_saving = false;
    Q_EMIT self->changed();
    Q_EMIT self->saved();
}

} // namespace corvanell
