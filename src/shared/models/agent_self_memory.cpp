/*
 * Stores an agent's notes about itself as ordered JSON, reads them back and sorts them for
 * display. One table ties each bucket to its three spellings; the name functions and
 * SelfNote::fromJson all use it. AgentSelfMemory passes each note to SelfNote for encoding and
 * decoding, so a note that throws stops the whole memory from loading. Changes are made on copies,
 * and the original stays as it was.
 */
#include "shared/models/agent_self_memory.h"

#include "core/storage/json_fields.h"
#include "core/storage/json_readers.h"

#include <QJsonArray>
#include <algorithm>
#include <stdexcept>

namespace corvanell {

namespace {

struct BucketNames {
    SelfNoteBucket bucket;
    const char *stored;
    const char *protocol;
    const char *screen;
};

// The `stored` spelling is also what fromJson matches: change one, and notes saved under the old
// spelling are read as voiceNotes.
constexpr std::array<BucketNames, 4> kBuckets{{
    {SelfNoteBucket::voiceNotes, "voiceNotes", "voice_notes", "Voice notes"},
    {SelfNoteBucket::learnedPreferences, "learnedPreferences", "learned_preferences", "Learned preferences"},
    {SelfNoteBucket::recentLessons, "recentLessons", "recent_lessons", "Recent lessons (30-day age-out)"},
    {SelfNoteBucket::roleDrift, "roleDrift", "role_drift", "Role drift"},
}};

// Searches by value instead of indexing, so the row order is free except for row 0, which answers
// for a value outside the table.
const BucketNames &namesOf(SelfNoteBucket bucket) {
    for (const auto &n : kBuckets)
        if (n.bucket == bucket) return n;
    return kBuckets[0];
}

// Milliseconds since the epoch, rounded down also before 1970.
qint64 floorMs(const QDateTime &t) { return t.toMSecsSinceEpoch(); }

} // namespace

QString selfNoteBucketName(SelfNoteBucket bucket) { return QString::fromLatin1(namesOf(bucket).stored); }
QString selfNoteBucketProtocolName(SelfNoteBucket bucket) { return QString::fromLatin1(namesOf(bucket).protocol); }
QString selfNoteBucketScreenTitle(SelfNoteBucket bucket) { return QString::fromLatin1(namesOf(bucket).screen); }

// `updated` has no default, so a caller cannot change a note without giving its new time. An unset
// optional means keep, which leaves false usable as a value: passing false for newPinned unpins
// the note.
SelfNote SelfNote::copyWith(QDateTime updated, std::optional<QString> newText, std::optional<bool> newPinned,
                            std::optional<qint64> newCount) const {
    SelfNote copy = *this;
    copy.updatedAt = std::move(updated);
    if (newText) copy.text = *newText;
    if (newPinned) copy.pinned = *newPinned;
    if (newCount) copy.observationCount = *newCount;
    return copy;
}

OrderedJson SelfNote::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id.toStdString();
    json["bucket"] = selfNoteBucketName(bucket).toStdString();
    json["text"] = text.toStdString();
    json["pinned"] = pinned;
    json["observationCount"] = observationCount;
    json["createdAt"] = floorMs(createdAt);
    json["updatedAt"] = floorMs(updatedAt);
    return json;
}

SelfNote SelfNote::fromJson(const QJsonObject &json) {
    SelfNote note;
    note.id = json_fields::requiredText(json, QStringLiteral("id"));
    note.text = json_fields::requiredText(json, QStringLiteral("text"));
    const QJsonValue bucket = json.value(QStringLiteral("bucket"));
    note.bucket = SelfNoteBucket::voiceNotes;
    // The match is exact and case-sensitive; text that fits no row leaves the voiceNotes set
    // above.
    if (bucket.isString())
        for (const auto &n : kBuckets)
            if (bucket.toString() == QLatin1String(n.stored)) note.bucket = n.bucket;
    const QJsonValue pinned = json.value(QStringLiteral("pinned"));
    note.pinned = pinned.isBool() ? pinned.toBool() : false;
    const QJsonValue count = json.value(QStringLiteral("observationCount"));
    // JSON numbers arrive as doubles and the cast drops the fraction: 2.9 becomes 2, still below
    // kCommittedAt. A missing or non-numeric count becomes 1, the same as for a new note.
    note.observationCount = count.isDouble() ? qint64(count.toDouble()) : 1;
    note.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    note.updatedAt = dateTimeFromJson(json.value(QStringLiteral("updatedAt")));
    return note;
}

AgentSelfMemory AgentSelfMemory::copyWith(std::optional<QList<SelfNote>> newNotes,
                                          std::optional<QDateTime> newLastRun) const {
    AgentSelfMemory copy = *this;
    if (newNotes) copy.notes = std::move(*newNotes);
    // Because unset means keep, this can move the last run but not clear it.
    if (newLastRun) copy.lastUpdaterRun = std::move(newLastRun);
    return copy;
}

QList<SelfNote> AgentSelfMemory::notesIn(SelfNoteBucket bucket) const {
    QList<SelfNote> out;
    for (const auto &n : notes)
        if (n.bucket == bucket) out.append(n);
    // Unpinned notes with counts 5 (older), 5 (newer) and a pinned one with count 1 come out as
    // pinned, newer 5, older 5. The stable sort keeps stored order when all three criteria tie.
    std::stable_sort(out.begin(), out.end(), [](const SelfNote &a, const SelfNote &b) {
        if (a.pinned != b.pinned) return a.pinned;
        if (a.observationCount != b.observationCount) return a.observationCount > b.observationCount;
        return a.updatedAt > b.updatedAt;
    });
    return out;
}

OrderedJson AgentSelfMemory::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["agentId"] = agentId.toStdString();
    OrderedJson list = OrderedJson::array();
    for (const auto &n : notes) list.push_back(n.toJson());
    json["notes"] = std::move(list);
    // Left out rather than written as null, since fromJson takes the mere presence of the key as a
    // set value.
    if (lastUpdaterRun) json["lastUpdaterRun"] = floorMs(*lastUpdaterRun);
    return json;
}

AgentSelfMemory AgentSelfMemory::fromJson(const QJsonObject &json) {
    AgentSelfMemory memory;
    memory.agentId = json_fields::requiredText(json, QStringLiteral("agentId"));
    // A missing or non-array "notes" gives an empty list, and elements that are not objects are
    // skipped. An object without a text id or text still throws.
    for (const auto &element : json.value(QStringLiteral("notes")).toArray())
        if (element.isObject()) memory.notes.append(SelfNote::fromJson(element.toObject()));
    if (json.contains(QStringLiteral("lastUpdaterRun")))
        memory.lastUpdaterRun = dateTimeFromJson(json.value(QStringLiteral("lastUpdaterRun")));
    return memory;
}

} // namespace corvanell
