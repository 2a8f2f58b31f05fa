/*
 * Turns the ids of the procedures behind a reply into a chip label and detail maps, and passes the
 * user's score on to each of them. Once the component is complete, a change of the inputs starts a
 * load that looks the ids up in the agent's list. Scoring ends with another load, so label and
 * details show the new values.
 */
#include "features/chat/viewmodels/skill_used_chip.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "shared/services/learned_procedures.h"

#include <QHash>
#include <QQmlEngine>

namespace corvanell {

QString skillChipLabel(const QStringList &names, qsizetype count) {
    if (count == 0) return QStringLiteral("Used past procedure");
    if (names.isEmpty())
        return count == 1 ? QStringLiteral("Used past procedure") : QStringLiteral("Used %1 past procedures").arg(count);
    // Names appear only when every id was resolved: two ids with one name found give "Used 2 past
    // procedures".
    if (names.size() == 1 && count == 1) return QStringLiteral("Used past procedure: ") + names[0];
    if (names.size() == 2 && count == 2) return QStringLiteral("Used past procedures: ") + names[0] + QStringLiteral(", ") + names[1];
    return QStringLiteral("Used %1 past procedures").arg(count);
}

SkillUsedChipModel::SkillUsedChipModel(QObject *parent) : QObject(parent) {}

void SkillUsedChipModel::classBegin() { m_container = &engineContainer(qmlEngine(this)); }

void SkillUsedChipModel::componentComplete() {
    // Connected only at completion, so the initial property values cause one load together, not
    // one each.
    connect(this, &SkillUsedChipModel::inputsChanged, this, [this] { detach(load(), "SkillChip"); });
    detach(load(), "SkillChip");
}

QString SkillUsedChipModel::label() const { return skillChipLabel(m_names, m_skillIds.size()); }

QCoro::Task<> SkillUsedChipModel::load() {
    if (!m_container || m_agentId.isEmpty() || m_skillIds.isEmpty()) co_return;
    QPointer<SkillUsedChipModel> self(this);
    auto procedures = m_container->hold(learnedProceduresProvider);
    const QList<LearnedProcedure> skills = co_await procedures->list(m_agentId);
    if (!self) co_return;
    QHash<QString, LearnedProcedure> byId;
    for (const auto &s : skills) byId.insert(s.id, s);
    m_names.clear();
    m_procedures.clear();
    // Walking the ids, not the list, keeps the injected order. An unknown id is skipped here but
    // still counts in the label.
    for (const QString &id : std::as_const(m_skillIds)) {
        const auto it = byId.constFind(id);
        if (it == byId.constEnd()) continue;
        m_names << it->name;
        QString scoreText = QStringLiteral("Score %1").arg(it->score);
        if (it->correctionsCount > 0)
            scoreText += QStringLiteral(" \u00b7 Corrected %1\u00d7 by you").arg(it->correctionsCount);
        m_procedures.append(QVariantMap{{"name", it->name}, {"contentMd", it->contentMd}, {"scoreText", scoreText}});
    }
    Q_EMIT changed();
}

void SkillUsedChipModel::score(int delta, bool correction) {
    // Nothing sets the state back to idle, so a second tap returns here.
    if (m_state != u"idle" || !m_container) return;
    m_state = QStringLiteral("scoring");
    Q_EMIT changed();
    detach(runScoring(delta, correction), "SkillChip");
}

QCoro::Task<> SkillUsedChipModel::runScoring(int delta, bool correction) {
    QPointer<SkillUsedChipModel> self(this);
    auto procedures = m_container->hold(learnedProceduresProvider);
    // Local copies let the loop finish for the same ids even if the chip is destroyed or its
    // inputs change between awaits.
    const QString agentId = m_agentId;
    const QStringList ids = m_skillIds;
    for (const QString &id : ids) co_await procedures->score(agentId, id, delta, correction);  // never throws
    if (!self) co_return;
    m_state = QStringLiteral("scored");
    Q_EMIT changed();
    co_await load();  // the scores as they are now
}

} // namespace corvanell
