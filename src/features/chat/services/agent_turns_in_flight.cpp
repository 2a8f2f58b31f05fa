/*
 * Keeps a list of futures for each agent, one per begun turn, so that a turn can register itself
 * first and then wait for those before it.
 */
#include "features/chat/services/agent_turns_in_flight.h"

#include <qcoro/qcorofuture.h>

namespace corvanell {

AgentTurnsInFlight::Ticket AgentTurnsInFlight::begin(const QString &agentId, QList<QFuture<void>> *earlier) {
    QList<QFuture<void>> &turns = m_inFlight[agentId];
    // Pruned here, so an agent's finished turns do not pile up from one turn to the next.
    turns.removeIf([](const QFuture<void> &turn) { return turn.isFinished(); });
    // Copied before the new future is appended; otherwise a turn would wait for itself and never
    // resume.
    if (earlier) *earlier = turns;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    turns.append(promise->future());
    return Ticket(std::move(promise));
}

QCoro::Task<> earlierTurnsEnded(QList<QFuture<void>> earlier) {
    for (QFuture<void> &turn : earlier)
        if (!turn.isFinished()) co_await turn;
}

QCoro::Task<AgentTurnsInFlight::Ticket> beginCountedTurn(AgentTurnsInFlight &turns, QString agentId, bool capped) {
    QList<QFuture<void>> earlier;
    AgentTurnsInFlight::Ticket ticket = turns.begin(agentId, &earlier);
    if (capped) co_await earlierTurnsEnded(std::move(earlier));
    co_return std::move(ticket);
}

const Provider<AgentTurnsInFlight> agentTurnsInFlightProvider{
    "agentTurnsInFlight", perUser, [](Ref &) { return std::make_unique<AgentTurnsInFlight>(); }};

} // namespace corvanell
