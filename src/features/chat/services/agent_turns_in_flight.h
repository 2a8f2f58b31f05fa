#pragma once

#include "core/di/container.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The turns of each agent that have begun and not yet counted what they
// cost. A turn's cost is counted only after its reply is streamed and
// stored, so a capped agent's next turn checks the cap once the turns
// begun before it have counted theirs: two messages sent in a row, or one
// sent while a reply still streams, cannot both slip under a cap the first
// reply goes over. A turn waits only for turns begun before it, so no two
// turns ever wait on each other.
class AgentTurnsInFlight {
public:
    // A turn in flight; it has ended (and counted its cost) when the ticket
    // goes away.
    class Ticket {
    public:
        Ticket() = default;
        explicit Ticket(std::shared_ptr<QPromise<void>> promise) : m_promise(std::move(promise)) {}
        Ticket(Ticket &&) = default;
        Ticket &operator=(Ticket &&other) noexcept {
            if (this != &other) {
                end();
                m_promise = std::move(other.m_promise);
            }
            return *this;
        }
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket() { end(); }

    private:
        void end() {
            if (m_promise) m_promise->finish();
            m_promise.reset();
        }
        std::shared_ptr<QPromise<void>> m_promise;
    };

    // Begins a turn of `agentId`; `earlier` receives the turns of that agent
    // still in flight, begun before it.
    Ticket begin(const QString &agentId, QList<QFuture<void>> *earlier = nullptr);

private:
    QHash<QString, QList<QFuture<void>>> m_inFlight;
};

// Resumes once every turn of `earlier` has ended. Holds nothing of the
// registry while it waits: a turn whose ticket is dropped unfinished counts
// as ended.
QCoro::Task<> earlierTurnsEnded(QList<QFuture<void>> earlier);

// Begins a turn of `agentId`. For an agent with a cap (`capped`), resumes
// once the agent's turns begun before it have ended, so the cap it checks
// next counts what they cost.
QCoro::Task<AgentTurnsInFlight::Ticket> beginCountedTurn(AgentTurnsInFlight &turns, QString agentId, bool capped);

extern const Provider<AgentTurnsInFlight> agentTurnsInFlightProvider;

} // namespace corvanell
