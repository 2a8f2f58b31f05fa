/*
 * Asks a language model for self-note proposals and merges them into an agent's record, as two
 * separate steps. proposeUpdates builds the prompt from the notes and the transcript, calls the
 * model and returns an Update without storing anything. applyTo later filters that Update against
 * the record it is given, runs applyConfidenceGate and then ageOut, and sets the run time. One
 * time, taken when the run starts, serves the whole run. A failed call or an unusable reply still
 * gives an Update, so the throttle window restarts in that case too.
 */
#include "features/memory/services/self_notes_updater.h"

#include "core/utils/logger.h"
#include "features/memory/memory_log.h"
#include "shared/services/llm/llm_service_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

namespace {

// Created on first use, so it does not depend on the order in which globals of different files are
// initialised.
const AppLogger &selfNotesUpdaterLog() {
    static const AppLogger logger(lcMemory, "SelfNotesUpdater");
    return logger;
}

// Drops the whole opening line, language tag included, and then the last line if it is a fence.
// "```json", "{}" and "```" leave "{}". The closing fence must be the very last line, which is why
// the caller trims the reply first.
QString stripCodeFence(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.first().startsWith(QStringLiteral("```"))) lines.removeFirst();
    if (lines.size() >= 2 && lines.last().startsWith(QStringLiteral("```"))) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

// The first earlier note of the bucket whose text holds the proposal's, or
// is held by it, ignoring case, with the shorter over half the longer.
const SelfNote *findSubstringMatch(SelfNoteBucket bucket, const QString &text, const QList<SelfNote> &notes) {
    // The result points into `notes`, so it is valid only while the caller leaves that list
    // unchanged.
    const QString proposal = text.toLower();
    for (const auto &note : notes) {
        if (note.bucket != bucket) continue;
        const QString existing = note.text.toLower();
        // At equal length the existing text counts as the longer one, and containment then means
        // the two are equal.
        const QString &longer = existing.size() >= proposal.size() ? existing : proposal;
        const QString &shorter = existing.size() >= proposal.size() ? proposal : existing;
        // Two empty texts end here, before the division below could divide by zero.
        if (longer.isEmpty() || !longer.contains(shorter)) continue;
        // Stops a short phrase from being taken for a long note that happens to contain it. "keep
        // replies short" (18 characters) matches "keep replies short please" (25) at 0.72; "short"
        // alone gives 0.2 and does not. Exactly half is no match.
        if (double(shorter.size()) / double(longer.size()) > 0.5) return &note;
    }
    return nullptr;
}

// Thrown and caught inside parseProposals to give up a whole reply from within its nested loops;
// it carries no details.
struct BadReply {};

} // namespace

// The bucket names, "text" and "reinforces_id" in this prompt are the keys parseProposals reads,
// so both must change together. The limit of 20 words is only asked of the model: the parser does
// not check it.
const QString &SelfNotesUpdater::systemPrompt() {
    static const QString prompt = QStringList{
        "You are an introspection helper for an AI agent. After a",
        "conversation, you analyse it and propose updates to the agent's",
        "SELF-NOTES — short bullets that capture what the agent has",
        "learned about its own working style.",
        "",
        "Four buckets exist:",
        "- voice_notes: stylistic learnings about how to talk to this user",
        "  (tone, length, formality)",
        "- learned_preferences: durable patterns about what this user",
        "  wants from the agent (defaults, scheduling habits, what to",
        "  surface vs hide)",
        "- recent_lessons: specific things that went wrong in this",
        "  conversation that should be avoided next time",
        "- role_drift: places the agent's role expanded beyond its",
        "  original template (e.g. agent was asked to do a task type",
        "  it wasn't originally configured for)",
        "",
        "Output rules — non-negotiable:",
        "- Output ONLY a JSON object matching this exact shape, no prose:",
        "  {\"voice_notes\": [...], \"learned_preferences\": [...],",
        "   \"recent_lessons\": [...], \"role_drift\": [...]}",
        "- Each item in a bucket must be either:",
        "  a. a SHORT bullet string — under 20 words; OR",
        "  b. an object {\"text\": \"...\", \"reinforces_id\": \"<existing-id>\"}",
        "     when this proposal is the SAME idea as an existing note",
        "     (paraphrase, extension, narrower or broader version).",
        "- Use the object form ONLY when reinforces_id matches one of the",
        "  ids in the existing-notes section below. The id system lets us",
        "  count how many conversations a note has been observed in, which",
        "  is how we decide whether to promote it from pending to committed.",
        "- Every bullet (whether bare string or inside an object) must be",
        "  under 20 words.",
        "- Don't generalise from a single message; only propose if the",
        "  evidence is clear in the conversation.",
        "- It is fine — and common — to return empty arrays for buckets",
        "  with no proposals from this conversation.",
        "- Don't repeat existing notes verbatim — use reinforces_id instead",
        "  to mark them as the same idea.",
    }.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return prompt;
}

QString SelfNotesUpdater::renderTranscript(const QList<Message> &messages) {
    // Pointers into `messages`, which stays unchanged for the whole call, so no message is copied.
    QList<const Message *> kept;
    for (const auto &m : messages) {
        // Filtered before the limit is applied, so typing markers, system events and tool calls
        // use up none of the 80 places.
        if (m.isTyping || m.type == MessageType::systemEvent || m.type == MessageType::toolCall) continue;
        if (m.role != MessageRole::user && m.role != MessageRole::agent) continue;
        kept.append(&m);
    }
    if (kept.isEmpty()) return QStringLiteral("(empty)");
    QString out;
    // Keeps the newest messages and tells the model how many are missing: of 95 usable messages
    // the first 15 are dropped and the last 80 rendered.
    if (kept.size() > kTranscriptMessages) {
        const qsizetype dropped = kept.size() - kTranscriptMessages;
        out += QStringLiteral("(...%1 earlier messages omitted...)\n").arg(dropped);
        kept = kept.mid(dropped);
    }
    for (const Message *m : kept) {
        // A longer message is cut to its first 600 characters and an ellipsis, 601 in all.
        const QString content =
            m->content.size() > kMessageChars ? m->content.left(kMessageChars) + QStringLiteral("…") : m->content;
        out += (m->role == MessageRole::user ? QStringLiteral("user: ") : QStringLiteral("agent: ")) + content +
               QLatin1Char('\n');
    }
    return out;
}

// Prints each note with its id, because the model can reinforce a note only by naming an id it has
// seen here. Buckets without notes get no heading.
QString SelfNotesUpdater::renderExistingNotes(const AgentSelfMemory &memory) {
    if (memory.notes.isEmpty()) return QStringLiteral("(none yet)");
    QString out;
    for (const auto bucket : allSelfNoteBuckets) {
        const QList<SelfNote> notes = memory.notesIn(bucket);
        if (notes.isEmpty()) continue;
        out += QStringLiteral("## ") + selfNoteBucketProtocolName(bucket) + QLatin1Char('\n');
        // Passing both values in one arg() call fills the places in a single pass, so a note text
        // that itself contains "%1" is printed unchanged.
        for (const auto &n : notes) out += QStringLiteral("- (id: %1) %2\n").arg(n.id, n.text);
    }
    return out;
}

// Strict about the outer shape, lenient about what is inside. "{}" gives an empty list, not none,
// and the difference matters in applyTo: an empty list still lets stale lessons age out, while
// none changes only the run time.
std::optional<SelfNotesUpdater::Proposals> SelfNotesUpdater::parseProposals(const QString &reply) {
    try {
        QString text = reply.trimmed();
        if (text.startsWith(QStringLiteral("```"))) text = stripCodeFence(text);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
        const QJsonObject root = doc.object();
        Proposals out;
        for (const auto bucket : allSelfNoteBuckets) {
            const QJsonValue value = root.value(selfNoteBucketProtocolName(bucket));
            // A missing bucket, or one that is not an array, is skipped without losing the others.
            if (!value.isArray()) continue;
            QList<Proposal> proposals;
            for (const auto &element : value.toArray()) {
                // Bare strings and objects are accepted; an element of another kind, such as a
                // number, is passed over.
                if (element.isString()) {
                    const QString t = element.toString().trimmed();
                    if (!t.isEmpty()) proposals.append({t, std::nullopt});
                } else if (element.isObject()) {
                    const QJsonObject o = element.toObject();
                    const QJsonValue tv = o.value(QStringLiteral("text"));
                    // A text of the wrong type, as in {"text": 5}, discards the whole reply. A
                    // missing or null text reads as empty below, and only that item is skipped.
                    if (!tv.isString() && !tv.isNull() && !tv.isUndefined()) throw BadReply{};
                    const QString t = tv.toString().trimmed();
                    if (t.isEmpty()) continue;
                    const QJsonValue rv = o.value(QStringLiteral("reinforces_id"));
                    std::optional<QString> reinforces;
                    // An id that is empty or not a string is ignored, and the proposal is treated
                    // like a bare string.
                    if (rv.isString() && !rv.toString().isEmpty()) reinforces = rv.toString();
                    proposals.append({t, reinforces});
                }
            }
            out.append({bucket, proposals});
        }
        return out;
    } catch (...) {  // a reply of another shape proposes nothing
        return std::nullopt;
    }
}

// Places each proposal by trying three things in turn: the id it names, then a similar text in the
// same bucket, then a new note. Earlier notes are never removed here.
QList<SelfNote> SelfNotesUpdater::applyConfidenceGate(const QList<SelfNote> &notes, const QDateTime &now,
                                                      const Proposals &proposals) {
    // Earlier notes in their stored places, then new notes in creation order.
    QList<SelfNote> merged = notes;
    // Gives an index, not a pointer, because appending to `merged` may move its elements.
    auto indexOf = [&](const QString &id) -> qsizetype {
        for (qsizetype i = 0; i < merged.size(); ++i)
            if (merged[i].id == id) return i;
        return -1;
    };
    for (const auto &[bucket, list] : proposals) {
        for (const auto &proposal : list) {
            if (proposal.reinforcesId) {
                const qsizetype i = indexOf(*proposal.reinforcesId);
                // The named note must be in the proposal's own bucket. An unknown id or one from
                // another bucket does not drop the proposal: it falls through to the text
                // comparison.
                if (i >= 0 && merged[i].bucket == bucket) {
                    merged[i] = merged[i].copyWith(now, std::nullopt, std::nullopt, merged[i].observationCount + 1);
                    continue;
                }
            }
            // Searches the unchanged input list, so the pointer stays valid while `merged` is
            // being edited.
            if (const SelfNote *match = findSubstringMatch(bucket, proposal.text, notes)) {
                // Counted from the note as it was before the run: several
                // matches of one note in a run count once.
                const qsizetype i = indexOf(match->id);
                // The index is valid because `merged` began as a copy of `notes` and loses no
                // element.
                merged[i] = match->copyWith(now, std::nullopt, std::nullopt, match->observationCount + 1);
                continue;
            }
            SelfNote note;
            // A new note gets an id of its own, even when the proposal named one that was not
            // found.
            note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            note.bucket = bucket;
            note.text = proposal.text;
            note.pinned = false;
            note.observationCount = 1;
            note.createdAt = now;
            note.updatedAt = now;
            merged.append(note);
        }
    }
    return merged;
}

// Only unpinned recent lessons age. The limit is inclusive: at 2,592,000 seconds (30 days) since
// its last update a lesson goes, at 2,591,999 it stays.
QList<SelfNote> SelfNotesUpdater::ageOut(QList<SelfNote> notes, const QDateTime &now) {
    notes.removeIf([&](const SelfNote &n) {
        return n.bucket == SelfNoteBucket::recentLessons && !n.pinned &&
               n.updatedAt.secsTo(now) >= kLessonAgeOutSeconds;
    });
    return notes;
}

AgentSelfMemory SelfNotesUpdater::Update::applyTo(AgentSelfMemory memory) const {
    // Without usable proposals the notes stay exactly as they are, stale lessons included, and
    // only the run time is set.
    if (!proposals) return memory.copyWith(std::nullopt, ranAt);
    QSet<QString> present;
    for (const auto &n : memory.notes) present.insert(n.id);
    Proposals kept;
    for (const auto &[bucket, list] : *proposals) {
        // Say the model was shown a and b, and b has since been removed. A proposal reinforcing a
        // stays and one reinforcing b is dropped, so the removed note does not come back as a new
        // one. A proposal naming x, an id never shown, also stays and is judged by its text.
        QList<Proposal> left;
        for (const auto &proposal : list)
            if (!proposal.reinforcesId || present.contains(*proposal.reinforcesId) ||
                !shownIds.contains(*proposal.reinforcesId))
                left.append(proposal);
        kept.append({bucket, left});
    }
    // Lessons added by the gate carry `ranAt` as their update time, so their age is 0 and they
    // survive the ageing that follows.
    return memory.copyWith(ageOut(applyConfidenceGate(memory.notes, ranAt, kept), ranAt), ranAt);
}

QCoro::Task<std::optional<SelfNotesUpdater::Update>> SelfNotesUpdater::proposeUpdates(AgentSelfMemory memory,
                                                                                      QList<Message> messages) {
    const QDateTime now = m_clock.now();
    if (memory.lastUpdaterRun) {
        const qint64 since = memory.lastUpdaterRun->secsTo(now);
        // A run 299 seconds after the last is refused, one at 300 goes ahead. A record without a
        // run time skips this test.
        if (since < kThrottleSeconds) {
            selfNotesUpdaterLog().info(QStringLiteral("self-notes updater throttled for %1 (%2s since last run, window %3s).")
                           .arg(memory.agentId)
                           .arg(since)
                           .arg(kThrottleSeconds));
            co_return std::nullopt;
        }
    }
    // Returns no update, so a call without messages does not use up the throttle window.
    if (messages.isEmpty()) co_return std::nullopt;

    const QString user = QStringLiteral("Existing self-notes:\n") + renderExistingNotes(memory) +
                         QStringLiteral("\n\nConversation transcript:\n") + renderTranscript(messages) +
                         QStringLiteral("\n\nPropose self-note updates for the agent.");
    LlmRequest request;
    request.messages = {LlmMessage::user(user)};
    request.systemPrompt = systemPrompt();
    // The local copy keeps the model service alive during the call, even if this object is
    // destroyed meanwhile. For that to hold, nothing after the co_await may use a member; the
    // parser is static and the logger a free function.
    auto llm = m_llm;
    Update update{now, std::nullopt, {}};
    // Taken from the same record that was rendered into the prompt, so applyTo can tell a note
    // removed since from an id the model made up.
    for (const auto &n : memory.notes) update.shownIds.insert(n.id);
    QString reply;
    try {
        Result<QString> answer = co_await llm->chat(std::move(request));
        // Turns a returned failure into an exception, so that it and a thrown one share the
        // handler below.
        if (!answer) throw std::runtime_error(answer.failure().describe().toStdString());
        reply = std::move(answer).value();
    } catch (...) {
        const QString error = currentExceptionText();
        selfNotesUpdaterLog().warning(QStringLiteral("LLM proposal call failed: ") + error);
        selfNotesUpdaterLog().error(QStringLiteral("proposal trace"), error);
        // Carries the start time but no proposals: a failing model is therefore not asked again
        // until the throttle window has passed.
        co_return update;
    }
    update.proposals = parseProposals(reply);
    // Logs the length alone, since the reply's text may quote the conversation.
    if (!update.proposals)
        selfNotesUpdaterLog().warning(
            QStringLiteral("could not parse self-notes proposals (a reply of %1 characters)").arg(reply.size()));
    co_return update;
}

const Provider<SelfNotesUpdater> selfNotesUpdaterProvider{"selfNotesUpdater", perUser, [](Ref &ref) {
    ref.watch(llmServiceProvider);
    // The updater shares ownership of the model service but keeps the clock by reference, so the
    // clock must outlive it.
    return std::make_unique<SelfNotesUpdater>(ref.container().hold(llmServiceProvider), ref.read(clockProvider));
}};

} // namespace corvanell
