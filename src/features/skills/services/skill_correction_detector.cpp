/*
 * Turns a user's reaction into score changes for the procedures behind a reply. Free text is
 * classified by classifyUserSignal, explicit answers map straight to a delta, and both paths end
 * in scoreEach, which awaits one scoreSkill call per id. Neutral text or an empty id list ends the
 * work before any request is sent.
 */
#include "features/skills/services/skill_correction_detector.h"

#include "core/utils/logger.h"
#include "features/skills/skills_log.h"

#include <algorithm>

namespace corvanell {

namespace {
const AppLogger skillCorrectionDetectorLog(lcSkills, "SkillCorrection");

// Entries must be lower case, since they are compared with lower-cased text. The character after
// "no" and "not" keeps "nothing" or "note" from matching; entries without one, such as "stop",
// also match longer words such as "stopping".
const QStringList kCorrectionPrefixes{
    QStringLiteral("no "),     QStringLiteral("no,"),         QStringLiteral("no."),
    QStringLiteral("no!"),     QStringLiteral("not "),        QStringLiteral("actually"),
    QStringLiteral("wait,"),   QStringLiteral("wait."),       QStringLiteral("wait \u2014"),
    QStringLiteral("wait -"),  QStringLiteral("hold on"),     QStringLiteral("instead"),
    QStringLiteral("stop"),
};
// Trimming removes the trailing space that the prefix "no " needs, so a bare "no" is caught only
// by this whole-message list.
const QStringList kCorrectionMessages{QStringLiteral("no"), QStringLiteral("wait")};
const QStringList kCorrectionPhrases{
    QStringLiteral("do it differently"), QStringLiteral("try again"),    QStringLiteral("try that again"),
    QStringLiteral("redo"),              QStringLiteral("do over"),      QStringLiteral("that's wrong"),
    QStringLiteral("that is wrong"),     QStringLiteral("incorrect"),    QStringLiteral("wrong answer"),
    QStringLiteral("not what i"),        QStringLiteral("did not ask for"), QStringLiteral("didn't ask for"),
};
const QStringList kApprovalPrefixes{
    QStringLiteral("thanks"), QStringLiteral("thank you"), QStringLiteral("great"),    QStringLiteral("perfect"),
    QStringLiteral("nice"),   QStringLiteral("awesome"),   QStringLiteral("good job"), QStringLiteral("well done"),
};
// Compared with the whole message: "yes" is an approval, "yes, go on" is neutral.
const QStringList kApprovalMessages{
    QStringLiteral("yes"),     QStringLiteral("yep"),        QStringLiteral("sure"),
    QStringLiteral("ok thanks"), QStringLiteral("ok thanks!"), QStringLiteral("thanks!"),
    QStringLiteral("thank you!"), QStringLiteral("perfect!"),  QStringLiteral("great!"),
};

bool startsWithAny(const QString &text, const QStringList &prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return text.startsWith(p); });
}
bool containsAny(const QString &text, const QStringList &phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString &p) { return text.contains(p); });
}

// Parameters are taken by value so that they live in the coroutine frame across each wait, and the
// shared pointer keeps the service alive until the last id is done. The returned procedure is
// ignored, so an empty result from the service does not show here.
QCoro::Task<> scoreEach(std::shared_ptr<EpisodicSkillService> procedures, QString agentId, QStringList ids, int delta,
                        bool correction) {
    for (const QString &id : ids) {
        try {
            co_await procedures->scoreSkill(agentId, id, delta, correction);
        } catch (...) {  // logged; the next procedure is still scored
            const QString text = currentExceptionText();
            skillCorrectionDetectorLog.warning(QStringLiteral("scoreSkill failed for %1: %2").arg(id, text));
            skillCorrectionDetectorLog.error(QStringLiteral("scoreSkill trace"), text);
        }
    }
}
} // namespace

UserSignal classifyUserSignal(const QString &text) {
    const QString t = text.trimmed().toLower();
    // The limit applies after trimming: 250 characters are still classified, 251 are not.
    if (t.isEmpty() || t.size() > 250) return UserSignal::neutral;
    // Testing corrections first settles mixed messages: "great, but try again" starts like an
    // approval, yet contains "try again" and is a correction.
    if (startsWithAny(t, kCorrectionPrefixes) || kCorrectionMessages.contains(t) || containsAny(t, kCorrectionPhrases))
        return UserSignal::correction;
    if (startsWithAny(t, kApprovalPrefixes) || kApprovalMessages.contains(t)) return UserSignal::approval;
    return UserSignal::neutral;
}

QCoro::Task<> SkillCorrectionDetector::handleUserTurn(QString agentId, Message lastAgentMessage, QString userText) {
    // There is nothing to score unless the previous message came from the agent and had procedures
    // injected.
    if (lastAgentMessage.role != MessageRole::agent || lastAgentMessage.injectedSkillIds.isEmpty()) co_return;
    const UserSignal signal = classifyUserSignal(userText);
    if (signal == UserSignal::neutral) co_return;
    const bool correction = signal == UserSignal::correction;
    co_await scoreEach(m_procedures, std::move(agentId), lastAgentMessage.injectedSkillIds, correction ? -1 : 1,
                       correction);
}

QCoro::Task<> SkillCorrectionDetector::applyExplicitSignal(QString agentId, ExplicitSkillSignal signal,
                                                           QStringList skillIds) {
    if (skillIds.isEmpty()) co_return;
    // The starting values are those of a declined proposal; the branches below change them for the
    // other two answers.
    int delta = -1;
    bool correction = true;
    if (signal == ExplicitSkillSignal::confirmedAsIs) {
        delta = 1;
        correction = false;
    } else if (signal == ExplicitSkillSignal::modified) {
        delta = -2;
    }
    co_await scoreEach(m_procedures, std::move(agentId), std::move(skillIds), delta, correction);
}

} // namespace corvanell
