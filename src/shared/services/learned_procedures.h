#pragma once

#include "core/di/container.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A procedure the compute backend learned from an agent's turns, as the
// screens show it.
struct LearnedProcedure {
    QString id;
    QString name;
    QString contentMd;
    std::optional<QString> triggerPhrase;
    std::optional<QStringList> toolsUsed;
    std::optional<QString> successCriteria;
    qint64 score = 0;
    qint64 correctionsCount = 0;
    // Learned from a turn by itself rather than written by hand.
    bool automatic = false;
};

// An agent's learned procedures, for the screens that list and rate them
// (the memory screen, the chip under a reply written with them) without
// knowing the client that keeps them. The skills implement it; the app
// provides it (`learnedProceduresProvider`,
// app/learned_procedures_composition.cpp).
class LearnedProcedures {
public:
    virtual ~LearnedProcedures() = default;

    // The agent's procedures, in the order the backend lists them.
    virtual QCoro::Task<QList<LearnedProcedure>> list(QString agentId) = 0;
    // Adds `delta` to a procedure's score (a correction counts as one);
    // the procedure as it is now, none when that failed.
    virtual QCoro::Task<std::optional<LearnedProcedure>> score(QString agentId, QString procedureId, int delta,
                                                               bool correction) = 0;
    // Forgets a procedure; false when that failed.
    virtual QCoro::Task<bool> forget(QString agentId, QString procedureId) = 0;
};

// The app's learned procedures, as the app composes them.
extern const Provider<LearnedProcedures> learnedProceduresProvider;

} // namespace corvanell
