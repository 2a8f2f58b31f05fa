#pragma once

#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QObject>
#include <memory>

namespace corvanell {
class Container;
}

namespace corvanell::test {

// For QML tests of the analytics screen: an app container of its own over a
// fresh preferences store, with the clock at 14 December 2026, 12:00, and a
// known set of agents, usage records and routing decisions.
class AnalyticsFixture : public QObject {
    Q_OBJECT
public:
    AnalyticsFixture();
    ~AnalyticsFixture() override;

    // Lends the fixture's container (empty logs, no agents) to the QML engine
    // of `inEngine` until `end`.
    Q_INVOKABLE void begin(QObject *inEngine);
    // Three named agents, usage by them and by an agent since removed, and
    // twelve routing decisions this month (8 to Haiku, 4 to Sonnet, 3 rerouted)
    // plus two from last month.
    Q_INVOKABLE void seedKnownRecords();
    // One more chat turn, as the chat would record it.
    Q_INVOKABLE void recordTurn(const QString &agentId);
    // Gives the engine its own container back.
    Q_INVOKABLE void end();

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<Container> m_container;
    Container *m_previous = nullptr;
    QObject *m_engine = nullptr;
};

} // namespace corvanell::test
