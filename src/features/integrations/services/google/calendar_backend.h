/*
 * Describes a user's calendar as one asynchronous interface with two implementations: one keeps
 * its events in memory, the other builds on the shared Google REST base. Callers work with
 * CalendarEvent values and get a result object from each operation, so a failure has to be read
 * from the result rather than caught. Creating takes a full set of fields, while updating takes a
 * CalendarEventChanges whose unset members leave the event as it was. The provider at the end is
 * how other code obtains a backend.
 */
#pragma once

#include "features/integrations/services/google/google_api.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// One calendar item; also the common form of Outlook events.
struct CalendarEvent {
    QString id;  // "" when the service gave none
    QString summary;
    std::optional<QString> location;
    std::optional<QString> description;
    QDateTime start;
    QDateTime end;
    QStringList attendees;

    // "[<first 8 of id>] <range> — <summary>[ @ <location>][ (+<n>)]".
    QString toListLine() const;
    // "YYYY-MM-DD HH:MM–HH:MM" in the clock of the values as held.
    static QString formatTimeRange(const QDateTime &start, const QDateTime &end);
};

// Fields of an update; an absent one stays as it was.
struct CalendarEventChanges {
    // Unset and empty differ here: std::nullopt leaves the title alone, while an engaged "" is a
    // value to apply. The other members follow the same pattern, so test has_value() rather than
    // emptiness.
    std::optional<QString> title;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<QString> location;
    std::optional<QString> description;
    std::optional<QStringList> attendees;

    // Works on its own copy of the event and returns it, so the caller's original stays unchanged
    // and the return value must be used.
    CalendarEvent applyTo(CalendarEvent event) const;
};

template <class T>
using CalendarBackendResult = GoogleResult<T>;

// The user's primary calendar. No operation throws.
class CalendarBackend {
public:
    virtual ~CalendarBackend() = default;
    // Arguments are passed by value because the task may suspend and resume after the caller's own
    // variables are gone; reference parameters could dangle by then.
    virtual QCoro::Task<CalendarBackendResult<QList<CalendarEvent>>> listEvents(QDateTime start, QDateTime end,
                                                                               int limit) = 0;
    virtual QCoro::Task<CalendarBackendResult<CalendarEvent>> createEvent(QString title, QDateTime start,
                                                                          QDateTime end,
                                                                          std::optional<QString> location,
                                                                          std::optional<QString> description,
                                                                          QStringList attendees) = 0;
    virtual QCoro::Task<CalendarBackendResult<CalendarEvent>> updateEvent(QString id,
                                                                          CalendarEventChanges changes) = 0;
};

// Five seeded events around today, for when no Google client is configured.
class MockCalendarBackend final : public CalendarBackend {
public:
    explicit MockCalendarBackend(Clock &clock);

    QCoro::Task<CalendarBackendResult<QList<CalendarEvent>>> listEvents(QDateTime start, QDateTime end,
                                                                       int limit) override;
    QCoro::Task<CalendarBackendResult<CalendarEvent>> createEvent(QString title, QDateTime start, QDateTime end,
                                                                  std::optional<QString> location,
                                                                  std::optional<QString> description,
                                                                  QStringList attendees) override;
    QCoro::Task<CalendarBackendResult<CalendarEvent>> updateEvent(QString id, CalendarEventChanges changes) override;

    // Refers to the backend's own list, not a copy, so it must not outlive the backend.
    const QList<CalendarEvent> &events() const { return m_events; }

private:
    void seed();

    // Held by reference: the clock must outlive this object.
    Clock &m_clock;
    QList<CalendarEvent> m_events;
};

// The Google Calendar REST API (v3), primary calendar.
class RealCalendarBackend final : public CalendarBackend, private google::GoogleRestBase {
public:
    // Ownership of the HTTP client moves into the backend; the token service and the clock are
    // passed by reference and stay owned elsewhere.
    RealCalendarBackend(OAuthTokenService &tokens, OAuthProviderConfig config, std::unique_ptr<HttpClient> http,
                        Clock &clock);

    QCoro::Task<CalendarBackendResult<QList<CalendarEvent>>> listEvents(QDateTime start, QDateTime end,
                                                                       int limit) override;
    QCoro::Task<CalendarBackendResult<CalendarEvent>> createEvent(QString title, QDateTime start, QDateTime end,
                                                                  std::optional<QString> location,
                                                                  std::optional<QString> description,
                                                                  QStringList attendees) override;
    QCoro::Task<CalendarBackendResult<CalendarEvent>> updateEvent(QString id, CalendarEventChanges changes) override;
};

// Without extern, a namespace-scope const would have internal linkage and could not name one
// provider shared by several source files.
extern const Provider<CalendarBackend> calendarBackendProvider;

} // namespace corvanell
