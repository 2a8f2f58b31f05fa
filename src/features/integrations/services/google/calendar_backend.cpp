/*
 * Reads and edits calendar events through two interchangeable backends: a demo list held in memory
 * and the Google Calendar REST service. The provider at the end picks one by whether Google
 * credentials are present, so callers work with either in the same way. Both report expected
 * failures as error results with a readable text. In the real backend each operation gets an
 * access token first, sends its request with it, and turns whatever is thrown on the way into such
 * an error.
 */
#include "features/integrations/services/google/calendar_backend.h"

#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "core/utils/iso_date_time.h"
#include "features/integrations/integrations_log.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>

namespace corvanell {

namespace {

const AppLogger calendarBackendLog(lcIntegrations, "RealCalendar");

using namespace std::chrono_literals;

// Pads with a zero to a width of two: 7 gives "07", 12 stays "12".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Reads a start or end object of a Google event. Timed events carry `dateTime` and all-day events
// only `date`, so the second key is tried when the first is empty. The fallback is returned when
// neither can be parsed.
QDateTime whenOf(const QJsonObject &reply, const char16_t *key, const QDateTime &fallback) {
    const QJsonObject when = reply.value(QStringView(key)).toObject();
    QString text = when.value(u"dateTime").toString();
    if (text.isEmpty()) text = when.value(u"date").toString();
    const auto parsed = readIsoDateTime(text);
    return parsed ? *parsed : fallback;
}

// Writes the timed form, without a `date` key, so events sent from here are timed ones and not
// all-day ones.
QJsonObject dateTimeObject(const QDateTime &t) { return {{QStringLiteral("dateTime"), google::utcText(t)}}; }

// Google expects an object for each attendee, not a bare address. An empty list gives an empty
// array, which updateEvent sends to remove the attendees.
QJsonArray attendeeArray(const QStringList &emails) {
    QJsonArray out;
    for (const QString &e : emails) out.append(QJsonObject{{QStringLiteral("email"), e}});
    return out;
}

} // namespace

// The day comes from the start alone, so an event from 23:00 to 01:00 shows the first day followed
// by "23:00–01:00". Each time is printed in the zone its QDateTime carries, without conversion.
QString CalendarEvent::formatTimeRange(const QDateTime &start, const QDateTime &end) {
    const QDate d = start.date();
    return QString::number(d.year()) + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day()) + u' ' +
           twoDigits(start.time().hour()) + u':' + twoDigits(start.time().minute()) + QStringLiteral("–") +
           twoDigits(end.time().hour()) + u':' + twoDigits(end.time().minute());
}

// The demo stand-up gives "[seed_sta]", its day and "09:30–09:45", then " — Team standup @ Meet —
// main room (+2)", where the last number counts the attendees.
QString CalendarEvent::toListLine() const {
    QString line = u'[' + id.left(8) + QStringLiteral("] ") + formatTimeRange(start, end) + QStringLiteral(" — ") +
                   summary;
    // A location can be set but empty, for instance after an edit that blanks it; the " @ " is
    // then left out.
    if (location && !location->isEmpty()) line += QStringLiteral(" @ ") + *location;
    if (!attendees.isEmpty()) line += QStringLiteral(" (+") + QString::number(attendees.size()) + u')';
    return line;
}

// Works on its own copy, so the caller's event changes only if the result is assigned back. Unset
// fields keep their values, and a set but empty text or list overwrites the old one.
CalendarEvent CalendarEventChanges::applyTo(CalendarEvent event) const {
    if (title) event.summary = *title;
    if (start) event.start = *start;
    if (end) event.end = *end;
    if (location) event.location = *location;
    if (description) event.description = *description;
    if (attendees) event.attendees = *attendees;
    return event;
}

// ---- demo twin ----

MockCalendarBackend::MockCalendarBackend(Clock &clock) : m_clock(clock) { seed(); }

// Runs once, from the constructor, so "today" is the clock's day at the time the backend was built
// and does not move on afterwards.
void MockCalendarBackend::seed() {
    const QDateTime midnight(m_clock.now().date(), QTime(0, 0));
    // Turns a day offset and a time of day into a moment: at(1, 11, 0) is 11:00 tomorrow.
    const auto at = [&](int day, int h, int m) {
        return QDateTime(midnight.addSecs(qint64(day) * 24 * 3600).date(), QTime(h, m));
    };
    m_events = {
        {QStringLiteral("seed_standup"), QStringLiteral("Team standup"), QStringLiteral("Meet — main room"),
         std::nullopt, at(0, 9, 30), at(0, 9, 45),
         {QStringLiteral("maya@northwind.example"), QStringLiteral("sam@northwind.example")}},
        {QStringLiteral("seed_focus"), QStringLiteral("Focus block — Q4 launch copy"), std::nullopt,
         QStringLiteral("Heads-down writing time. Set Slack to do-not-disturb."), at(0, 10, 0), at(0, 12, 0), {}},
        {QStringLiteral("seed_1on1"), QStringLiteral("1:1 with Maya"), QStringLiteral("Coffee on 4"), std::nullopt,
         at(0, 14, 0), at(0, 14, 30), {QStringLiteral("maya@northwind.example")}},
        {QStringLiteral("seed_client"), QStringLiteral("Client review — Globex"), QStringLiteral("Meet — Globex review"),
         std::nullopt, at(1, 11, 0), at(1, 12, 0),
         {QStringLiteral("priya@globex.example"), QStringLiteral("maya@northwind.example")}},
        {QStringLiteral("seed_dentist"), QStringLiteral("Dentist — cleaning"), QStringLiteral("42 High Street"),
         std::nullopt, at(2, 15, 30), at(2, 16, 30), {}},
    };
}

// The parameters are taken by value because the coroutine still needs them after it has been
// suspended, when a caller's temporaries may be gone.
QCoro::Task<CalendarBackendResult<QList<CalendarEvent>>> MockCalendarBackend::listEvents(QDateTime start,
                                                                                        QDateTime end, int limit) {
    using R = CalendarBackendResult<QList<CalendarEvent>>;
    if (!(end > start)) co_return R::err(QStringLiteral("Time range end must be after start."));
    // The list is read only after this wait, so events added in the meantime are included. Nothing
    // is awaited while iterating, which keeps other coroutines on this thread from changing the
    // list under the loop.
    co_await m_clock.sleep(120ms);
    QList<CalendarEvent> out;
    // Any overlap with the range counts, but touching it does not: a range from 09:45 to 10:00
    // lists neither the stand-up ending at 09:45 nor the focus block starting at 10:00.
    for (const auto &e : m_events)
        if (e.start < end && e.end > start) out.append(e);
    // Events are stored in the order they were added, so they must be sorted before the cut below
    // for the limit to keep the earliest ones. Events with equal starts stay in the order they
    // were added.
    std::stable_sort(out.begin(), out.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    // A negative limit becomes zero, since mid() takes a negative length as "up to the end" and
    // would return the whole list.
    co_return R::ok(out.mid(0, std::max(limit, 0)));
}

QCoro::Task<CalendarBackendResult<CalendarEvent>> MockCalendarBackend::createEvent(
    QString title, QDateTime start, QDateTime end, std::optional<QString> location,
    std::optional<QString> description, QStringList attendees) {
    using R = CalendarBackendResult<CalendarEvent>;
    // Both checks come before the wait and the append, so rejected input leaves the list
    // unchanged. A title of blanks counts as empty, and the stored title is the trimmed one.
    if (title.trimmed().isEmpty()) co_return R::err(QStringLiteral("Event title must not be empty."));
    if (!(end > start)) co_return R::err(QStringLiteral("Event end must be after its start."));
    co_await m_clock.sleep(150ms);
    // The id is "evt_" and the first 8 hex digits of a random UUID, which sets it apart from the
    // "seed_" ids.
    CalendarEvent event{QStringLiteral("evt_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                        title.trimmed(), location, description, start, end, attendees};
    m_events.append(event);
    co_return R::ok(event);
}

// Finishes without suspending, so the reference into the list stays valid throughout the edit.
QCoro::Task<CalendarBackendResult<CalendarEvent>> MockCalendarBackend::updateEvent(QString id,
                                                                                  CalendarEventChanges changes) {
    using R = CalendarBackendResult<CalendarEvent>;
    for (auto &e : m_events) {
        if (e.id != id) continue;
        // The range is checked as it would be after the edit, with old values filling the gaps.
        // Moving only the start of the 09:30–09:45 stand-up to 10:00 is therefore refused, as the
        // old end would come before it.
        const QDateTime start = changes.start.value_or(e.start);
        const QDateTime end = changes.end.value_or(e.end);
        if (!(end > start)) co_return R::err(QStringLiteral("Event end must be after its start."));
        // This must follow the check, so that a refused edit leaves the event as it was. `e` is a
        // reference, so the assignment changes the stored event.
        e = changes.applyTo(e);
        co_return R::ok(e);
    }
    co_return R::err(QStringLiteral("No event with id \"") + id +
                     QStringLiteral("\". Call calendar_list_events first to see valid ids."));
}

// ---- real backend ----

RealCalendarBackend::RealCalendarBackend(OAuthTokenService &tokens, OAuthProviderConfig config,
                                         std::unique_ptr<HttpClient> http, Clock &clock)
    : GoogleRestBase(tokens, std::move(config), std::move(http), clock) {}

QCoro::Task<CalendarBackendResult<QList<CalendarEvent>>> RealCalendarBackend::listEvents(QDateTime start,
                                                                                        QDateTime end, int limit) {
    using R = CalendarBackendResult<QList<CalendarEvent>>;
    try {
        const auto access = co_await token();
        // Without a token no request is sent, and the caller gets the fixed text for that case.
        if (!access) co_return R::err(google::kTokenMissing);
        // `singleEvents` makes Google return each occurrence of a recurring event as an event of
        // its own; ordering by start time is accepted only together with it.
        const HttpQuery query{{QStringLiteral("timeMin"), google::utcText(start)},
                              {QStringLiteral("timeMax"), google::utcText(end)},
                              {QStringLiteral("maxResults"), QString::number(limit)},
                              {QStringLiteral("singleEvents"), QStringLiteral("true")},
                              {QStringLiteral("orderBy"), QStringLiteral("startTime")}};
        const QJsonObject reply = google::objectOf(
            co_await m_http->fetch(HttpRequest::to("GET", QStringLiteral("/calendar/v3/calendars/primary/events"),
                                                   query, headers(*access))));
        QList<CalendarEvent> out;
        // A reply without `items` reads as an empty array and so gives a successful, empty list.
        for (const auto &v : reply.value(u"items").toArray()) {
            const QJsonObject item = v.toObject();
            CalendarEvent e;
            e.id = item.value(u"id").toString();
            e.summary = item.value(u"summary").toString(QStringLiteral("(no title)"));
            // A start or end that cannot be read takes the matching bound of the requested range,
            // so the event still appears in the list.
            e.start = whenOf(item, u"start", start);
            e.end = whenOf(item, u"end", end);
            // Testing for the key keeps an absent location apart from an empty one; toString()
            // alone would give a set value in both cases.
            if (item.contains(u"location")) e.location = item.value(u"location").toString();
            if (item.contains(u"description")) e.description = item.value(u"description").toString();
            for (const auto &a : item.value(u"attendees").toArray()) {
                const QString email = a.toObject().value(u"email").toString();
                // Entries without an address are skipped, so they do not add to the attendee count
                // of the list line.
                if (!email.isEmpty()) e.attendees << email;
            }
            out.append(e);
        }
        co_return R::ok(out);
    } catch (...) {
        // Exceptions from the token, the request or the reply stop here; they are logged, and the
        // caller receives an ordinary error result instead.
        const QString text = google::failureText();
        calendarBackendLog.error(QStringLiteral("listEvents failed"), text);
        co_return R::err(QStringLiteral("Calendar API error: ") + text);
    }
}

QCoro::Task<CalendarBackendResult<CalendarEvent>> RealCalendarBackend::createEvent(
    QString title, QDateTime start, QDateTime end, std::optional<QString> location,
    std::optional<QString> description, QStringList attendees) {
    using R = CalendarBackendResult<CalendarEvent>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        QJsonObject body{{QStringLiteral("summary"), title},
                         {QStringLiteral("start"), dateTimeObject(start)},
                         {QStringLiteral("end"), dateTimeObject(end)}};
        // Optional parts are added only when given, so an unset field is absent from the request
        // rather than sent as null.
        if (location) body.insert(QStringLiteral("location"), *location);
        if (description) body.insert(QStringLiteral("description"), *description);
        if (!attendees.isEmpty()) body.insert(QStringLiteral("attendees"), attendeeArray(attendees));
        const QJsonObject reply = google::objectOf(co_await m_http->fetch(HttpRequest::withJson(
            "POST", QStringLiteral("/calendar/v3/calendars/primary/events"), QJsonDocument(body), headers(*access))));
        // Only the id is taken from the reply; the other fields repeat the arguments, so the
        // result does not show adjustments made by the server.
        co_return R::ok(CalendarEvent{reply.value(u"id").toString(), title, location, description, start, end,
                                      attendees});
    } catch (...) {
        const QString text = google::failureText();
        calendarBackendLog.error(QStringLiteral("createEvent failed"), text);
        co_return R::err(QStringLiteral("Calendar API error: ") + text);
    }
}

QCoro::Task<CalendarBackendResult<CalendarEvent>> RealCalendarBackend::updateEvent(QString id,
                                                                                  CalendarEventChanges changes) {
    using R = CalendarBackendResult<CalendarEvent>;
    try {
        const auto access = co_await token();
        if (!access) co_return R::err(google::kTokenMissing);
        // PATCH leaves fields alone that the body does not name, so only the requested changes go
        // in. A given attendee list replaces the old one as a whole and must therefore contain
        // those who stay.
        QJsonObject body;
        if (changes.title) body.insert(QStringLiteral("summary"), *changes.title);
        if (changes.start) body.insert(QStringLiteral("start"), dateTimeObject(*changes.start));
        if (changes.end) body.insert(QStringLiteral("end"), dateTimeObject(*changes.end));
        if (changes.location) body.insert(QStringLiteral("location"), *changes.location);
        if (changes.description) body.insert(QStringLiteral("description"), *changes.description);
        if (changes.attendees) body.insert(QStringLiteral("attendees"), attendeeArray(*changes.attendees));
        const QJsonObject reply = google::objectOf(
            co_await m_http->fetch(HttpRequest::withJson(
                "PATCH", QStringLiteral("/calendar/v3/calendars/primary/events/") + google::segment(id),
                QJsonDocument(body), headers(*access))));
        const QDateTime now = m_clock.now();
        co_return R::ok(CalendarEvent{id, reply.value(u"summary").toString(changes.title.value_or(QString())),
                                      changes.location, changes.description, changes.start.value_or(now),
                                      changes.end.value_or(now), changes.attendees.value_or(QStringList{})});
    } catch (...) {
        const QString text = google::failureText();
        calendarBackendLog.error(QStringLiteral("updateEvent failed"), text);
        co_return R::err(QStringLiteral("Calendar API error: ") + text);
    }
}

// Each build creates a new backend. Events created or edited in the demo live in that object
// alone, so a rebuild starts again from the seeded list.
const Provider<CalendarBackend> calendarBackendProvider{
    "calendarBackend", perUser, [](Ref &ref) -> std::unique_ptr<CalendarBackend> {
        // The credentials are watched because they decide which backend is built, while the clock
        // is only read and is merely passed on.
        auto &credentials = ref.watch(oauthCredentialsProvider);
        Clock &clock = ref.read(clockProvider);
        google::rebuildOnGoogleCredentialsChange(ref, credentials, calendarBackendProvider);
        const OAuthCredentials c = credentials.credentials();
        // This return must precede the code below, which dereferences the client id and relies on
        // hasGoogle() for it being set. The secret may be missing even then and is replaced by an
        // empty string.
        if (!c.hasGoogle()) return std::make_unique<MockCalendarBackend>(clock);
        return std::make_unique<RealCalendarBackend>(
            ref.read(oauthTokenServiceProvider),
            googleOAuthConfig(*c.googleClientId, c.googleClientSecret.value_or(QString())), google::makeClient(),
            clock);
    }};

} // namespace corvanell
