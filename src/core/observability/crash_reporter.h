#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace corvanell {

// A trail entry recorded before an event ("http", "navigation", "log", ...).
struct Breadcrumb {
    QString category;
    QString message;
    QString level = QStringLiteral("info");
    QString type = QStringLiteral("default");
    std::optional<QVariantMap> data;  // absent when the crumb carries no data map
    QDateTime timestamp = QDateTime::currentDateTimeUtc();

    QJsonObject toJson() const;
};

// Given a crumb (or none), the crumb to keep (or none to drop it).
using BeforeBreadcrumb = std::function<std::optional<Breadcrumb>(std::optional<Breadcrumb>)>;

struct CrashReporterOptions {
    QString address;                // where events are posted; empty turns reporting off
    double tracesSampleRate = 0.0;  // share of performance traces (none are recorded yet)
    double sampleRate = 1.0;        // share of error events that are sent
    QString environment;
    QString release;
    int maxBreadcrumbs = 100;
    BeforeBreadcrumb beforeBreadcrumb;
    // Where a crash by signal leaves its record for the next start to report;
    // empty: crashes by signal are not recorded.
    QString crashRecordPath;
};

// One error to report.
struct CrashEvent {
    QString level = QStringLiteral("error");  // "error" or "fatal"
    QString type;                             // the error's kind, such as "std::runtime_error"
    QString value;                            // the error's text
    QString mechanism;  // how it was caught: "terminate", "qfatal", "signal", "background", "startup"
    bool handled = false;
    QDateTime timestamp;    // when it happened; invalid: now
    bool withTrail = true;  // false for a crash of an earlier run: this run's trail is not its own
};

// A small crash reporter: keeps a bounded trail of breadcrumbs and posts
// events as JSON to the configured address. Events carry the error, the
// trail, the environment, the release and the operating system, nothing
// else: no headers, no settings, no environment variables.
class CrashReporter : public QObject {
    Q_OBJECT
public:
    explicit CrashReporter(CrashReporterOptions options, QObject *parent = nullptr);
    ~CrashReporter() override;

    const CrashReporterOptions &options() const { return m_options; }
    bool isEnabled() const { return !m_options.address.isEmpty(); }

    // Runs the before-breadcrumb filter; the oldest crumbs go beyond the bound.
    // Safe from any thread.
    void addBreadcrumb(Breadcrumb crumb);
    QList<Breadcrumb> breadcrumbs() const;

    QJsonObject buildEvent(const CrashEvent &event) const;

    // Posts in the background; false when the event was not sent (reporting
    // off or sampled out). `answered`, if given, hears the HTTP status of the
    // answer, 0 when none came.
    bool capture(const CrashEvent &event, std::function<void(int status)> answered = {});
    // Posts and completes once answered, at most `limit` later (the request
    // is then abandoned): for a failure the process ends after, reported
    // from the reporter's thread while its event loop runs. True when the
    // address accepted the event.
    QCoro::Task<bool> send(CrashEvent event, std::chrono::milliseconds limit = std::chrono::seconds(3));
    // The same from the paths that end the process (terminate, a fatal
    // message), on whatever thread fails, with no event loop to return to:
    // it turns a private one until answered, at most `timeoutMs`.
    bool captureAndWait(const CrashEvent &event, int timeoutMs = 3000);

    // The reporter that the uncaught-error handlers report to, if any.
    static CrashReporter *current();
    static void setCurrent(CrashReporter *reporter);

Q_SIGNALS:
    void eventPosted(bool accepted);

private:
    bool sampledIn() const;
    void post(const CrashEvent &event, std::function<void(int status)> answered);
    QByteArray payload(const CrashEvent &event) const;

    CrashReporterOptions m_options;
    mutable QMutex m_mutex;
    QList<Breadcrumb> m_breadcrumbs;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace corvanell
