#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvanell {

enum class BriefKind { morning, evening, onDemand };

// One line of a brief; `deepLinkRoute` opens what it is about.
struct BriefItem {
    QString kind;
    QString title;
    QString summary;
    QDateTime at;
    QString deepLinkRoute;
    bool operator==(const BriefItem &) const = default;
};

// A generated summary of the user's day.
struct Brief {
    QString id;
    BriefKind kind = BriefKind::onDemand;
    QDateTime generatedAt;
    QString narrative;
    QList<BriefItem> items;
    bool read = false;
    bool operator==(const Brief &) const = default;
};

} // namespace corvanell
