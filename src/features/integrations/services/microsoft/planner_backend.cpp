/*
 * Lists, creates and updates a user's tasks, either in a seeded list in memory or in Microsoft
 * Planner through Graph. The provider at the end hands both implementations to
 * `makeMicrosoftBackend`, and callers see the common interface. In the Graph version each
 * operation first awaits a token, then sends its requests inside a `try` block, so a failed
 * request becomes an error result rather than an exception for the caller. The text helpers at the
 * top turn priorities and tasks into the strings shown in listings.
 */
#include "features/integrations/services/microsoft/planner_backend.h"

#include "features/integrations/integrations_log.h"
#include "features/integrations/services/microsoft/demo_tasks.h"
#include "features/integrations/services/microsoft/graph_access.h"


namespace corvanell {

namespace {

const AppLogger plannerBackendLog(lcIntegrations, "RealPlanner");
// Put before the text of a failed Graph request. A missing token and a user without plans are
// reported without it, as neither is a service error.
const QString kPlannerError = QStringLiteral("Planner API error: ");

// One table serves both directions, so a name written by `plannerPriorityName` can be read back by
// `plannerPriorityFromName`. A new priority needs a row here and a larger array size.
const std::array<std::pair<PlannerTaskPriority, const char *>, 4> kPriorityNames{{
    {PlannerTaskPriority::urgent, "urgent"},
    {PlannerTaskPriority::important, "important"},
    {PlannerTaskPriority::medium, "medium"},
    {PlannerTaskPriority::low, "low"},
}};

} // namespace

QString plannerPriorityName(PlannerTaskPriority priority) {
    for (const auto &[p, name] : kPriorityNames)
        if (p == priority) return QString::fromLatin1(name);
    // Reached for a value without a row in the table; the function then still returns a usable
    // name.
    return QStringLiteral("medium");
}

QString plannerPriorityText(PlannerTaskPriority priority) {
    return QStringLiteral("PlannerTaskPriority.") + plannerPriorityName(priority);
}

std::optional<PlannerTaskPriority> plannerPriorityFromName(const QString &name) {
    for (const auto &[p, text] : kPriorityNames)
        if (name == QLatin1String(text)) return p;
    // Unlike the function above there is no fallback to medium, so the caller can tell an unknown
    // name from a real "medium". "Urgent" with a capital ends up here.
    return std::nullopt;
}

// The seeded launch task gives "[ ] [pl_launch] Ship v2 launch (urgent) in In Progress". Without a
// bucket the line ends after the priority.
QString PlannerTask::toListLine() const {
    QString line = (completed ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + QStringLiteral(" [") + id +
                   QStringLiteral("] ") + title + QStringLiteral(" (") + plannerPriorityName(priority) + u')';
    if (bucketId) line += QStringLiteral(" in ") + *bucketId;
    return line;
}

// `nullopt` means "keep the old value", so this can replace a bucket but can't remove one.
// `completed` needs the optional as well, to tell "set to false" from "leave alone".
PlannerTask PlannerTask::copyWith(const std::optional<QString> &bucket, std::optional<bool> done,
                                  std::optional<PlannerTaskPriority> newPriority,
                                  const std::optional<QString> &newTitle) const {
    PlannerTask t = *this;
    if (bucket) t.bucketId = bucket;
    if (done) t.completed = *done;
    if (newPriority) t.priority = *newPriority;
    if (newTitle) t.title = *newTitle;
    return t;
}

// The seeds use positional initialisation, so reordering the fields of `PlannerTask` would change
// their meaning or stop them compiling. The last two entries are the due date and the creation
// date.
MockPlannerBackend::MockPlannerBackend(Clock &clock) : m_clock(clock) {
    // Midnight local time on fixed 2026 dates; the seeds don't follow `m_clock`.
    const auto day = [](int month, int d) { return QDateTime(QDate(2026, month, d), QTime(0, 0)); };
    const QString me = QStringLiteral("you@northwind-demo.com");
    m_tasks = {
        {QStringLiteral("pl_launch"), QStringLiteral("Ship v2 launch"), QStringLiteral("In Progress"),
         PlannerTaskPriority::urgent, {me, QStringLiteral("sam.okafor@northwind-demo.com")}, false, day(4, 18), day(4, 1)},
        {QStringLiteral("pl_docs"), QStringLiteral("Update API docs"), QStringLiteral("To Do"),
         PlannerTaskPriority::important, {QStringLiteral("lena.berg@northwind-demo.com")}, false, std::nullopt, day(4, 5)},
        {QStringLiteral("pl_design"), QStringLiteral("Finalize onboarding flow"), QStringLiteral("To Do"),
         PlannerTaskPriority::medium, {}, false, std::nullopt, day(4, 8)},
        {QStringLiteral("pl_done"), QStringLiteral("Set up CI pipeline"), QStringLiteral("Done"),
         PlannerTaskPriority::medium, {}, true, std::nullopt, day(3, 20)},
    };
}

QCoro::Task<PlannerResult<QList<PlannerTask>>> MockPlannerBackend::listTasks(bool includeCompleted) {
    // Nothing is awaited here; `co_return` just wraps the answer in the task type the interface
    // requires.
    co_return PlannerResult<QList<PlannerTask>>::ok(demotasks::listing(m_tasks, includeCompleted));
}

QCoro::Task<PlannerResult<PlannerTask>> MockPlannerBackend::createTask(QString title, std::optional<QString> bucketId,
                                                                       std::optional<QDateTime> due,
                                                                       PlannerTaskPriority priority) {
    // A title of blanks alone is refused before anything is stored, while "  Ship  " is accepted
    // and saved as "Ship".
    if (title.trimmed().isEmpty()) co_return PlannerResult<PlannerTask>::err(QStringLiteral("Title required."));
    // The creation time comes from the injected clock, so a controlled clock makes it predictable.
    // A new task starts open and without assignees.
    PlannerTask task{demotasks::newId(QStringLiteral("pl_")), title.trimmed(), bucketId, priority, {}, false, due,
                     m_clock.now()};
    m_tasks << task;
    co_return PlannerResult<PlannerTask>::ok(task);
}

QCoro::Task<PlannerResult<PlannerTask>> MockPlannerBackend::updateTask(QString id, std::optional<QString> bucketId,
                                                                       std::optional<bool> completed,
                                                                       std::optional<PlannerTaskPriority> priority,
                                                                       std::optional<QString> title) {
    // Capturing by reference works because the parameters live in the coroutine frame until this
    // expression has finished. `copyWith` leaves fields with `nullopt` as they were.
    co_return demotasks::change(m_tasks, id, [&](const PlannerTask &t) {
        return t.copyWith(bucketId, completed, priority, title);
    });
}

RealPlannerBackend::RealPlannerBackend(GraphTokenSource tokens, GraphSettings settings)
    : MsGraphBase(std::move(tokens), std::move(settings), plannerBackendLog) {}

QCoro::Task<PlannerResult<QList<PlannerTask>>> RealPlannerBackend::listTasks(bool includeCompleted) {
    using R = PlannerResult<QList<PlannerTask>>;
    const auto access = co_await token();
    // Without a token the call ends here, before any request is sent.
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        QList<PlannerTask> out;
        // `paginate` is given a complete address built by `url`, whereas `getObject` and
        // `sendJson` take the bare path.
        const QList<QJsonObject> items = co_await paginate(url(QStringLiteral("/me/planner/tasks?$top=100")), t);
        for (const QJsonObject &o : items) {
            PlannerTask task;
            // Just exactly 100 counts as done: a task at 50 is open, and a missing value becomes
            // -1 and is open too.
            task.completed = o.value(u"percentComplete").toDouble(-1) == 100;
            // Completed tasks are dropped here, after the download, as the request itself carries
            // no such filter.
            if (task.completed && !includeCompleted) continue;
            task.id = graphText(o, u"id");
            task.title = graphText(o, u"title");
            const QJsonValue bucket = o.value(u"bucketId");
            // A JSON null or missing bucket leaves the optional empty, so `toListLine` omits the "
            // in " part. What it prints otherwise is the bucket's Graph id.
            if (bucket.isString()) task.bucketId = bucket.toString();
            if (o.contains(u"dueDateTime")) task.dueDateTime = parseGraphUtc(o.value(u"dueDateTime").toString());
            task.createdDateTime = parseGraphUtc(graphText(o, u"createdDateTime")).value_or(QDateTime::currentDateTime());
            out << task;
        }
        co_return R::ok(out);
    } catch (...) {
        logFailure(QStringLiteral("listTasks"));
        // `std::current_exception` refers to the failure only while the handler is running, so the
        // message has to be extracted inside the `catch`.
        co_return R::err(kPlannerError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<PlannerResult<PlannerTask>> RealPlannerBackend::createTask(QString title, std::optional<QString> bucketId,
                                                                       std::optional<QDateTime> due,
                                                                       PlannerTaskPriority priority) {
    using R = PlannerResult<PlannerTask>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // Planner creates a task inside a plan, so a plan id must be found before the task can be
        // posted.
        const QJsonObject plans = co_await getObject(QStringLiteral("/me/planner/plans"), t);
        const QString planId = firstCollectionId(plans);
        if (planId.isEmpty()) co_return R::err(QStringLiteral("No Planner plans found."));
        QJsonObject request{{QStringLiteral("planId"), planId}, {QStringLiteral("title"), title}};
        if (due) request.insert(QStringLiteral("dueDateTime"), graphUtcText(*due));
        const QJsonObject response = co_await sendJson(QByteArrayLiteral("POST"), QStringLiteral("/planner/tasks"), t, request);
        // Only the id is read from the reply. The other fields repeat the arguments, and the
        // creation time is this machine's clock rather than the service's.
        co_return R::ok(PlannerTask{graphText(response, u"id"), title, bucketId, priority, {}, false, due,
                                    QDateTime::currentDateTime()});
    } catch (...) {
        logFailure(QStringLiteral("createTask"));
        co_return R::err(kPlannerError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<PlannerResult<PlannerTask>> RealPlannerBackend::updateTask(QString id, std::optional<QString> bucketId,
                                                                       std::optional<bool> completed,
                                                                       std::optional<PlannerTaskPriority>,
                                                                       std::optional<QString> title) {
    using R = PlannerResult<PlannerTask>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QString path = QStringLiteral("/planner/tasks/") + graphSegment(id);
        // Planner accepts an update only with an `If-Match` header holding the task's etag, so the
        // task is fetched first.
        const QJsonObject current = co_await getObject(path, t);
        const QJsonValue etag = current.value(u"@odata.etag");
        QJsonObject change;
        if (title) change.insert(QStringLiteral("title"), *title);
        // Completion maps to the two ends of the percentage, so reopening a task sets it to 0,
        // whatever progress it had before.
        if (completed) change.insert(QStringLiteral("percentComplete"), *completed ? 100 : 0);
        // The "*" matches any version and is used when the fetched task carries no etag text.
        const HttpHeaders ifMatch{{QByteArrayLiteral("If-Match"), etag.isString() ? etag.toString().toUtf8() : QByteArrayLiteral("*")}};
        co_await sendJson(QByteArrayLiteral("PATCH"), path, t, change, ifMatch);
        // Built from the arguments, not from the service's reply: a call with just `completed` set
        // returns that flag and an empty title. List the tasks again for their full state.
        co_return R::ok(PlannerTask{id, title.value_or(QString()), bucketId, PlannerTaskPriority::medium, {},
                                    completed.value_or(false), std::nullopt, QDateTime::currentDateTime()});
    } catch (...) {
        logFailure(QStringLiteral("updateTask"));
        co_return R::err(kPlannerError + extractGraphError(std::current_exception()));
    }
}

const Provider<PlannerBackend> plannerBackendProvider{"plannerBackend", perUser, [](Ref &ref) {
    // The lambda may name the provider being initialised because it runs later, when a backend is
    // requested.
    return makeMicrosoftBackend<PlannerBackend, RealPlannerBackend, MockPlannerBackend>(ref, plannerBackendProvider);
}};

} // namespace corvanell
