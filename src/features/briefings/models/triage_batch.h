#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvanell {

enum class TriageCategory { urgent, needsReply, fyi, newsletter, spam, unknown };

// One mail as the last triage run sorted it.
struct TriagedEmail {
    QString id;
    QString subject;
    TriageCategory category = TriageCategory::unknown;
    bool dismissed = false;
    bool operator==(const TriagedEmail &) const = default;
};

// The result of one inbox triage run.
struct TriageBatch {
    QDateTime generatedAt;
    QList<TriagedEmail> emails;
    QStringList sourceProviderIds;
    bool operator==(const TriageBatch &) const = default;
};

} // namespace corvanell
