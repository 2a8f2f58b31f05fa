/*
 * Collects a bounded trail of breadcrumbs and posts crash events, with that trail, as JSON to one
 * configured address. There are three ways out: capture returns at once and reports later by
 * callback and signal, send is awaited with a time limit, and captureAndWait blocks the calling
 * thread. All three check isEnabled and sampledIn first and build the body through payload. The
 * trail is guarded by a mutex and the current reporter is an atomic pointer, so both can be used
 * from several threads.
 */
#include "core/observability/crash_reporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {
// Not an owning pointer: whoever creates the reporter keeps and destroys it.
std::atomic<CrashReporter *> g_current{nullptr};

QNetworkRequest eventRequest(const QString &address) {
    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

int statusOf(QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// Needs both a clean transfer and a 2xx status, so an aborted reply or one without any HTTP status
// (0) counts as not accepted.
bool accepted(QNetworkReply *reply) {
    const int status = statusOf(reply);
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}
} // namespace

QJsonObject Breadcrumb::toJson() const {
    QJsonObject o{
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("type"), type},
        {QStringLiteral("category"), category},
        {QStringLiteral("level"), level},
    };
    // Message and data are left out when absent, while the four fields above are written even if
    // empty. Data that is set but holds an empty map still appears as an empty object.
    if (!message.isEmpty()) o.insert(QStringLiteral("message"), message);
    if (data) o.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(*data));
    return o;
}

CrashReporter::CrashReporter(CrashReporterOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {}

CrashReporter::~CrashReporter() {
    CrashReporter *self = this;
    // Clears the global pointer only if it still names this reporter; one installed later by
    // setCurrent stays in place.
    g_current.compare_exchange_strong(self, nullptr);
}

CrashReporter *CrashReporter::current() { return g_current.load(); }
void CrashReporter::setCurrent(CrashReporter *reporter) { g_current.store(reporter); }

void CrashReporter::addBreadcrumb(Breadcrumb crumb) {
    std::optional<Breadcrumb> kept = std::move(crumb);
    // The hook may change the breadcrumb or drop it by returning nothing. It runs before the lock
    // is taken, so it can be called on several threads at once.
    if (m_options.beforeBreadcrumb) kept = m_options.beforeBreadcrumb(std::move(kept));
    if (!kept) return;
    QMutexLocker lock(&m_mutex);
    // The oldest entries go first: with a maximum of 100, the 101st breadcrumb pushes out the
    // first. The qMax turns a negative maximum into 0; without it the loop would go on removing
    // from an empty list.
    m_breadcrumbs.append(std::move(*kept));
    while (m_breadcrumbs.size() > qMax(0, m_options.maxBreadcrumbs)) m_breadcrumbs.removeFirst();
}

// Returns a copy taken under the lock, so buildEvent can serialise the trail while other threads
// keep adding to it.
QList<Breadcrumb> CrashReporter::breadcrumbs() const {
    QMutexLocker lock(&m_mutex);
    return m_breadcrumbs;
}

QJsonObject CrashReporter::buildEvent(const CrashEvent &event) const {
    QJsonArray crumbs;
    if (event.withTrail)
        for (const auto &crumb : breadcrumbs()) crumbs.append(crumb.toJson());
    // An event without a valid time gets the time at which its body is built.
    const QDateTime when = event.timestamp.isValid() ? event.timestamp : QDateTime::currentDateTimeUtc();
    QJsonObject exception{
        {QStringLiteral("type"), event.type},
        {QStringLiteral("value"), event.value},
        {QStringLiteral("mechanism"),
         QJsonObject{{QStringLiteral("type"), event.mechanism}, {QStringLiteral("handled"), event.handled}}},
    };
    // The event_id is new on each call, so building the same event twice gives two separate ids.
    // Id128 writes it as 32 hex digits without dashes.
    return QJsonObject{
        {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("timestamp"), when.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("level"), event.level},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("environment"), m_options.environment},
        {QStringLiteral("release"), m_options.release},
        {QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}}},
        {QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), crumbs}}},
        {QStringLiteral("contexts"),
         QJsonObject{
             {QStringLiteral("os"),
              QJsonObject{{QStringLiteral("name"), QSysInfo::productType()},
                          {QStringLiteral("version"), QSysInfo::productVersion()},
                          {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()}}},
             {QStringLiteral("runtime"),
              QJsonObject{{QStringLiteral("name"), QStringLiteral("Qt")},
                          {QStringLiteral("version"), QString::fromLatin1(qVersion())}}},
         }},
    };
}

QByteArray CrashReporter::payload(const CrashEvent &event) const {
    return QJsonDocument(buildEvent(event)).toJson(QJsonDocument::Compact);
}

bool CrashReporter::sampledIn() const {
    if (m_options.sampleRate >= 1.0) return true;
    if (m_options.sampleRate <= 0.0) return false;
    // The draw lies in [0, 1), so a rate of 0.25 keeps about one event in four. Each entry point
    // draws once per event; a second draw further on would cut that to one in sixteen.
    return QRandomGenerator::global()->generateDouble() < m_options.sampleRate;
}

// True means the event was taken for posting, not that it arrived; the outcome comes through
// eventPosted. The callback runs on the reporter's thread and gets status 0 when no HTTP answer
// came.
bool CrashReporter::capture(const CrashEvent &event, std::function<void(int status)> answered) {
    if (!isEnabled() || !sampledIn()) return false;
    if (QThread::currentThread() != thread()) {
        // Posting belongs to the reporter's own thread.
        QMetaObject::invokeMethod(
            this, [this, event, answered] { post(event, answered); }, Qt::QueuedConnection);
        return true;
    }
    post(event, std::move(answered));
    return true;
}

void CrashReporter::post(const CrashEvent &event, std::function<void(int status)> answered) {
    QNetworkReply *reply = m_network->post(eventRequest(m_options.address), payload(event));
    connect(reply, &QNetworkReply::finished, this, [this, reply, answered = std::move(answered)] {
        reply->deleteLater();
        if (answered) answered(statusOf(reply));
        Q_EMIT eventPosted(accepted(reply));
    });
}

// Posts directly on m_network without capture's hand-over between threads, so it has to be called
// on the reporter's own thread.
QCoro::Task<bool> CrashReporter::send(CrashEvent event, std::chrono::milliseconds limit) {
    if (!isEnabled() || !sampledIn()) co_return false;
    QNetworkReply *reply = m_network->post(eventRequest(m_options.address), payload(event));
    // An answer that does not come in time is given up: aborting finishes the reply.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer.start(limit);
    // Waiting on a reply that has already finished would never end, as its signal does not come
    // again.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    // A reply aborted by the timer carries an error, so a time-out gives false.
    const bool ok = accepted(reply);
    reply->deleteLater();
    co_return ok;
}

bool CrashReporter::captureAndWait(const CrashEvent &event, int timeoutMs) {
    // The local event loop below needs an application object, so very early or late failures are
    // not sent.
    if (!isEnabled() || !sampledIn() || !QCoreApplication::instance()) return false;
    // A private manager and loop, so this works from whatever thread is
    // failing and while the main loop is not running.
    QNetworkAccessManager network;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QNetworkReply *reply = network.post(eventRequest(m_options.address), payload(event));
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // User input is held back, so no click or key press is handled while the failure is being
    // reported.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop ends on either the reply or the timer; if the timer came first, the reply is
    // unfinished and the result is false.
    const bool ok = reply->isFinished() && accepted(reply);
    if (!reply->isFinished()) reply->abort();
    // Deleted directly, as the local loop has ended and the thread may have no other one to carry
    // out a deleteLater. It also has to go before the manager it belongs to.
    delete reply;
    return ok;
}

} // namespace corvanell
