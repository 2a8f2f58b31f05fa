#pragma once

#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace corvanell {

// The four kinds of self-note, in the order every list of them is walked.
enum class SelfNoteBucket { voiceNotes, learnedPreferences, recentLessons, roleDrift };

inline constexpr std::array<SelfNoteBucket, 4> allSelfNoteBuckets{
    SelfNoteBucket::voiceNotes, SelfNoteBucket::learnedPreferences, SelfNoteBucket::recentLessons,
    SelfNoteBucket::roleDrift};

// "voiceNotes", …: how a bucket is stored.
QString selfNoteBucketName(SelfNoteBucket bucket);
// "voice_notes", …: how a bucket is named to the language model.
QString selfNoteBucketProtocolName(SelfNoteBucket bucket);
// "Voice notes", "Learned preferences", "Recent lessons (30-day age-out)", "Role drift".
QString selfNoteBucketScreenTitle(SelfNoteBucket bucket);

// One note an agent keeps on its own working style; committed once observed
// three or more times (only committed notes reach the system prompt).
struct SelfNote {
    static constexpr qint64 kCommittedAt = 3;

    QString id;
    SelfNoteBucket bucket = SelfNoteBucket::voiceNotes;
    QString text;
    bool pinned = false;
    qint64 observationCount = 1;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool isCommitted() const { return observationCount >= kCommittedAt; }
    // id, bucket and createdAt always stay.
    SelfNote copyWith(QDateTime updated, std::optional<QString> newText = std::nullopt,
                      std::optional<bool> newPinned = std::nullopt,
                      std::optional<qint64> newCount = std::nullopt) const;

    // Keys in order: id, bucket, text, pinned, observationCount, createdAt, updatedAt (ms).
    OrderedJson toJson() const;
    // Throws when id or text is not text.
    static SelfNote fromJson(const QJsonObject &json);
    bool operator==(const SelfNote &) const = default;
};

// An agent's notes on its own working style, all buckets in stored order.
struct AgentSelfMemory {
    QString agentId;
    QList<SelfNote> notes;
    std::optional<QDateTime> lastUpdaterRun;

    AgentSelfMemory copyWith(std::optional<QList<SelfNote>> newNotes,
                             std::optional<QDateTime> newLastRun = std::nullopt) const;
    // The notes of one bucket: pinned first, then higher count, then newest.
    QList<SelfNote> notesIn(SelfNoteBucket bucket) const;

    // agentId, notes, and lastUpdaterRun (ms) only when set.
    OrderedJson toJson() const;
    // Throws when agentId is not text or a note does not decode.
    static AgentSelfMemory fromJson(const QJsonObject &json);
    bool operator==(const AgentSelfMemory &) const = default;
};

} // namespace corvanell
