/*
 * Runs a new agent's set-up conversation as a state machine that stores no progress itself: the
 * caller keeps the state, shows the message for it, passes each answer back and continues with the
 * returned copy. The identity phase takes four answers, told apart by which fields are still
 * unset; each later phase the flow reaches takes one answer and moves on. Boundaries leads
 * straight to integrations, so the flow never enters team. Once it is complete, finalisedAgent
 * writes the answers into the stored agent. The service's only member is the clock, used for
 * message ids and times.
 */
#include "features/agents/services/agent_onboarding_service.h"

#include <QRegularExpression>
#include <array>

namespace corvanell {

// The service gets only the address of the clock, so the clock must outlive it.
const Provider<AgentOnboardingService> agentOnboardingServiceProvider{"agentOnboardingService", [](Ref &ref) {
    return std::make_unique<AgentOnboardingService>(&ref.read(clockProvider));
}};

namespace {

// Indexed by the enum's value, so the order must match OnboardingPhase. Seven names are given; the
// eighth slot, for complete, is a null pointer, which is why onboardingPhaseName answers that
// phase before the lookup.
constexpr std::array<const char16_t *, 8> kPhaseNames{u"identity",     u"personality",  u"channels", u"boundaries",
                                                      u"team",         u"integrations", u"confirmation"};

// Cut to `limit` characters and trimmed again when longer.
QString capped(const QString &text, int limit) {
    const QString trimmed = text.trimmed();
    // The second trim matters when the cut lands just after a space: "ab cd" with a limit of 3
    // gives "ab ", then "ab".
    return trimmed.size() > limit ? trimmed.left(limit).trimmed() : trimmed;
}

// Comma-separated entries, each trimmed, empty ones dropped.
QStringList listAnswer(const QString &answer) {
    QStringList out;
    for (const QString &piece : answer.split(u',')) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

// Expects trimmed, lower-case text and matches it whole, so "no title" skips but "no title yet" is
// kept as a title.
bool isSkipWord(const QString &lower) {
    static const QStringList words = {QStringLiteral("skip"),    QStringLiteral("no"),   QStringLiteral("none"),
                                      QStringLiteral("no title"), QStringLiteral("no thanks"), QStringLiteral("pass"),
                                      QStringLiteral("n/a"),     QStringLiteral("na"),   QStringLiteral("-")};
    return words.contains(lower);
}

} // namespace

QString onboardingPhaseName(OnboardingPhase phase) {
    if (phase == OnboardingPhase::complete) return QStringLiteral("complete");
    return QString::fromUtf16(kPhaseNames[size_t(phase)]);
}

QDateTime AgentOnboardingService::now() const { return m_clock ? m_clock->now() : QDateTime::currentDateTime(); }

// Strips one lead-in, keeps what comes before the first stop character, then at most two words and
// 24 characters. "You are atlas prime two. Thanks" becomes "atlas prime two. Thanks", "atlas prime
// two", "atlas prime" and finally "Atlas Prime". Nothing is returned when no text remains.
std::optional<QString> AgentOnboardingService::sanitiseAgentName(const QString &text) {
    static const QStringList leadIns = {
        QStringLiteral("you are "),        QStringLiteral("you're "),       QStringLiteral("you will be "),
        QStringLiteral("youre "),          QStringLiteral("i'll call you "), QStringLiteral("ill call you "),
        QStringLiteral("call you "),       QStringLiteral("her name is "),  QStringLiteral("his name is "),
        QStringLiteral("their name is "),  QStringLiteral("the name is "),  QStringLiteral("name is "),
        QStringLiteral("let's call you "), QStringLiteral("lets call you "), QStringLiteral("name: ")};
    QString s = text.trimmed();
    if (s.isEmpty()) return std::nullopt;
    const QString lower = s.toLower();
    for (const QString &phrase : leadIns) {
        // Trimming has removed the lead-in's final space, so a bare "call you" is compared without
        // it; otherwise it would pass as the name "Call You".
        if (lower == phrase.chopped(1)) return std::nullopt;
        if (lower.startsWith(phrase)) {
            s = s.mid(phrase.size()).trimmed();
            break;
        }
    }
    // Starts at the full length and moves back to the earliest stop: "atlas; or sam, maybe" is cut
    // at 5. A leading stop leaves nothing, which the later empty check rejects.
    qsizetype cut = s.size();
    for (const QChar stop : {u',', u'.', u'\n', u';'}) {
        const qsizetype at = s.indexOf(stop);
        if (at >= 0 && at < cut) cut = at;
    }
    s = s.left(cut).trimmed();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    s = s.split(blanks, Qt::SkipEmptyParts).mid(0, 2).join(u' ');
    if (s.size() > 24) s = s.left(24).trimmed();
    if (s.isEmpty()) return std::nullopt;
    QStringList words = s.split(u' ');
    for (QString &w : words) {
        if (w.isEmpty()) continue;
        // Words of two or more characters already in capitals stay as typed: "ATLAS" and "R2" are
        // kept, while "mIRA" becomes "Mira". A single letter is just capitalised.
        if (w.size() >= 2 && w == w.toUpper()) continue;
        w = w.left(1).toUpper() + w.mid(1).toLower();
    }
    return words.join(u' ');
}

AgentOnboardingState AgentOnboardingService::processResponse(const AgentOnboardingState &state,
                                                             const QString &answer) const {
    AgentOnboardingState next = state;
    switch (state.phase) {
    case OnboardingPhase::identity:
        // The first unset field says which question is being answered: "sam", "atlas", "skip" and
        // "read my mail" settle the user's name, the agent's name, the title and the role in turn.
        // An unusable user name changes nothing, so the same question comes again.
        if (!state.userName) {
            if (const auto name = sanitiseAgentName(answer)) next.userName = name;
        } else if (!state.agentName) {
            if (const auto name = sanitiseAgentName(answer)) {
                next.agentName = name;
                next.agentNameRejected = false;
            } else {
                // The phase stays the same; the flag only switches the next message to the hint
                // with sample names, and an accepted name clears it.
                next.agentNameRejected = true;
            }
        } else if (!state.agentTitleAnswered) {
            const QString title = answer.trimmed();
            if (title.isEmpty() || isSkipWord(title.toLower()))
                next.agentTitle.reset();
            else
                next.agentTitle = capped(title, 40);
            // Set for a skipped title too: agentTitle is then empty, and without this flag the
            // title would be asked for again after each skip.
            next.agentTitleAnswered = true;
        } else {
            next.agentRole = capped(answer, 200);
            next.phase = OnboardingPhase::personality;
        }
        break;
    case OnboardingPhase::personality:
        next.tone = answer.trimmed();
        next.phase = OnboardingPhase::channels;
        break;
    case OnboardingPhase::channels:
        next.channels = listAnswer(answer);
        next.phase = OnboardingPhase::boundaries;
        break;
    case OnboardingPhase::boundaries:
        next.boundaries = listAnswer(answer);
        next.phase = OnboardingPhase::integrations;
        break;
    case OnboardingPhase::integrations:
        next.requestedIntegrations = listAnswer(answer);
        next.phase = OnboardingPhase::confirmation;
        break;
    case OnboardingPhase::confirmation:
        next.phase = OnboardingPhase::complete;
        break;
    case OnboardingPhase::team:
    case OnboardingPhase::complete:
        break;
    }
    return next;
}

QString AgentOnboardingService::messageForPhase(const AgentOnboardingState &s) {
    const QString agentName = s.agentName.value_or(QString());
    const QString userName = s.userName.value_or(QString());
    switch (s.phase) {
    case OnboardingPhase::identity:
        if (!s.userName)
            return QStringLiteral("Hi — I'm a fresh agent and I need a few quick answers to be useful.\n\n"
                                  "What's your first name?");
        // Must come before the plain name question, whose condition also holds after a rejection
        // and would hide this hint.
        if (!s.agentName && s.agentNameRejected)
            return QStringLiteral("I didn't catch a name there. Try just a single first-name — like **Atlas**, "
                                  "**Ebony**, **Mira**, or **Sam**.");
        if (!s.agentName)
            return QStringLiteral("Nice to meet you, ") + userName +
                   QStringLiteral(".\n\nWhat should I be called? Pick a single first-name — like **Atlas**, "
                                  "**Ebony**, **Sam**, or **Mira**.");
        if (!s.agentTitleAnswered)
            return QStringLiteral("Got it — **") + agentName +
                   QStringLiteral("**.\n\nWhat's my title? This is the short label that shows next to my name in "
                                  "lists. Examples:\n\n- Executive Assistant\n- Researcher\n- Social Media Manager\n"
                                  "- Project Manager\n\nType one of those, your own, or **skip** for no title.");
        // The title part is left out when it was skipped, giving "Atlas the Researcher — nice." or
        // "Atlas — nice."
        return agentName + (s.agentTitle ? QStringLiteral(" the ") + *s.agentTitle : QString()) +
               QStringLiteral(" — nice.\n\nNow: what should I actually do for you? Be as specific as you like — "
                              "e.g. \"manage my email and calendar\", \"draft scripts for my YouTube channel\", or "
                              "\"triage my GitHub PRs and write release notes\".\n\nI'll use this to suggest the "
                              "right skills and integrations next.");
    case OnboardingPhase::personality:
        return QStringLiteral("How should I sound when I talk to you? Pick a style or tell me your own:\n\n"
                              "- Professional & polished\n- Casual & conversational\n- Bold & punchy\n"
                              "- Warm & friendly");
    case OnboardingPhase::channels:
        return QStringLiteral("Where should I reach you? Type the ones you want, comma-separated:\n\n"
                              "- In the app (default)\n- Email\n- WhatsApp\n- Slack\n- Telegram");
    case OnboardingPhase::boundaries:
        return QStringLiteral("Anything I should never do without checking with you first? For example: \"don't "
                              "send email without approval\", \"stay out of finances\".\n\nType your rules "
                              "comma-separated, or \"none\".");
    case OnboardingPhase::integrations:
        return QStringLiteral("Which of your apps do I need access to? Pick any of these (comma-separated), or "
                              "\"none\" to skip and connect later:\n\n- Gmail\n- Google Calendar\n- Outlook\n"
                              "- Notion\n- More can be added in Settings → Integrations.");
    case OnboardingPhase::confirmation:
        // A skipped title shows as "(none)"; an unset role or style and an empty list leave their
        // places blank.
        return QStringLiteral("Quick recap before I start:\n\n**Name:** ") + agentName +
               QStringLiteral("\n**Title:** ") + s.agentTitle.value_or(QStringLiteral("(none)")) +
               QStringLiteral("\n**Role:** ") + s.agentRole.value_or(QString()) + QStringLiteral("\n**Style:** ") +
               s.tone.value_or(QString()) + QStringLiteral("\n**Channels:** ") + s.channels.join(QStringLiteral(", ")) +
               QStringLiteral("\n**Boundaries:** ") + s.boundaries.join(QStringLiteral(", ")) +
               QStringLiteral("\n**Integrations:** ") + s.requestedIntegrations.join(QStringLiteral(", ")) +
               QStringLiteral("\n\nReply \"yes\" if that's right, or tell me what to change.");
    case OnboardingPhase::complete:
        return QStringLiteral("Done — I'm ready when you are, ") + userName +
               QStringLiteral(". Tap **Start Chatting** below to give me your first task.");
    case OnboardingPhase::team:
        break;
    }
    return {};
}

Message AgentOnboardingService::getAgentMessage(const AgentOnboardingState &state) const {
    Message m;
    // Read once so that the id and the timestamp carry the same instant. The phase and this
    // instant alone make up the id.
    const QDateTime at = now();
    m.id = QStringLiteral("onboard_") + onboardingPhaseName(state.phase) + u'_' + QString::number(at.toMSecsSinceEpoch());
    m.content = messageForPhase(state);
    m.role = MessageRole::agent;
    m.timestamp = at;
    return m;
}

// Ignores case and outer blanks but needs the full label or its first word: "Warm" gives warm,
// "warm but brief" gives custom.
AgentPersonality AgentOnboardingService::personalityFor(const QString &toneAnswer) {
    const QString lower = toneAnswer.trimmed().toLower();
    AgentPersonality p;
    p.useEmoji = true;
    p.proactivity = AgentProactivity::suggestThings;
    if (lower == u"professional" || lower == u"professional & polished")
        p.tone = AgentTone::professional;
    else if (lower == u"casual" || lower == u"casual & conversational")
        p.tone = AgentTone::casual;
    else if (lower == u"bold" || lower == u"bold & punchy")
        p.tone = AgentTone::bold;
    else if (lower == u"warm" || lower == u"warm & friendly")
        p.tone = AgentTone::warm;
    else {
        p.tone = AgentTone::custom;
        // Keeps the user's own wording and capitals. An empty answer also ends here, with an empty
        // description.
        p.customToneDescription = toneAnswer.trimmed();
    }
    return p;
}

Agent AgentOnboardingService::finalisedAgent(const Agent &stored, const AgentOnboardingState &state) {
    Agent a = stored;
    if (state.agentName) a.name = *state.agentName;
    // Unlike the name, these are overwritten even without an answer: a skipped title clears a
    // stored one, and a missing role becomes empty text.
    a.title = state.agentTitle;
    a.role = state.agentRole.value_or(QString());
    a.personality = personalityFor(state.tone.value_or(QString()));
    a.status = AgentStatus::active;
    a.connectedIntegrations = state.requestedIntegrations;
    a.boundaries = state.boundaries;
    a.onboardingComplete = true;
    return a;
}

} // namespace corvanell
