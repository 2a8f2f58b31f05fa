#include "features/chat/services/agent_turns_in_flight.h"

#include <qcoro/qcorofuture.h>

namespace corvanell {

AgentTurnsInFlight::Ticket AgentTurnsInFlight::begin(const QString &agentId, QList<QFuture<void>> *earlier) {
    QList<QFuture<void>> &turns = m_inFlight[agentId];
    turns.removeIf([](const QFuture<void> &turn) { return turn.isFinished(); });
    if (earlier) *earlier = turns;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    turns.append(promise->future());
    return Ticket(std::move(promise));
}

QCoro::Task<> allEnded(QList<QFuture<void>> turns) {
    for (QFuture<void> &turn : turns)
        if (!turn.isFinished()) co_await turn;
}

const Provider<AgentTurnsInFlight> agentTurnsInFlightProvider{
    "agentTurnsInFlight", perUser, [](Ref &) { return std::make_unique<AgentTurnsInFlight>(); }};

} // namespace corvanell
