/*
 * Lists, creates and completes To Do tasks, either over Microsoft Graph or on an in-memory set of
 * demo tasks. Graph addresses a task through the list that holds it, so the Graph backend looks up
 * lists before it touches tasks. Listing merges the tasks of the lists it walks, creation uses one
 * list, and completion searches for the holder because callers pass just a task id. Each Graph
 * call awaits a token first, and later exceptions are logged and returned as error results.
 */
#include "features/integrations/services/microsoft/todo_backend.h"

#include "features/integrations/integrations_log.h"
#include "features/integrations/services/microsoft/demo_tasks.h"
#include "features/integrations/services/microsoft/graph_access.h"

#include <algorithm>

namespace corvanell {

namespace {

const AppLogger todoBackendLog(lcIntegrations, "RealTodo");
const QString kTodoError = QStringLiteral("To Do API error: ");

// Throws instead of returning an empty id, since an empty id would give a malformed tasks path.
// Listing and completion both call it inside their try blocks, so the failure becomes an error
// result.
QString listIdOf(const QJsonObject &list) {
    const QJsonValue id = list.value(u"id");
    if (!id.isString()) throw GraphDataError(QStringLiteral("Task list without id"));
    return id.toString();
}

// Gives a relative path without a query, so callers can append "?$top=100" to list or "/" and a
// task id to change one task.
QString tasksAddress(const QString &listId) {
    return QStringLiteral("/me/todo/lists/") + graphSegment(listId) + QStringLiteral("/tasks");
}

} // namespace

// An open task with a due date reads "[ ] [td_review] Review Q4 launch copy (due 2026-04-14)".
// Without a due date the bracketed ending is dropped.
QString TodoTask::toListLine() const {
    QString line = (completed ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + QStringLiteral(" [") + id +
                   QStringLiteral("] ") + title;
    if (dueDateTime) line += QStringLiteral(" (due ") + dueDateTime->toString(QStringLiteral("yyyy-MM-dd")) + u')';
    return line;
}

MockTodoBackend::MockTodoBackend(Clock &clock) : m_clock(clock) {
    // Fixed dates at local midnight keep the seeded tasks the same on every run; the injected
    // clock is used just for tasks created later.
    const auto day = [](int month, int d) { return QDateTime(QDate(2026, month, d), QTime(0, 0)); };
    m_tasks = {
        {QStringLiteral("td_review"), QStringLiteral("Review Q4 launch copy"), std::nullopt, false, day(4, 14), day(4, 10)},
        {QStringLiteral("td_dentist"), QStringLiteral("Book dentist follow-up"), std::nullopt, false, std::nullopt, day(4, 8)},
        {QStringLiteral("td_groceries"), QStringLiteral("Buy groceries"), QStringLiteral("Milk, eggs, bread"), false,
         std::nullopt, day(4, 11)},
        {QStringLiteral("td_done"), QStringLiteral("Submit timesheet"), std::nullopt, true, std::nullopt, day(4, 7)},
    };
}

QCoro::Task<TodoResult<QList<TodoTask>>> MockTodoBackend::listTasks(bool includeCompleted) {
    co_return TodoResult<QList<TodoTask>>::ok(demotasks::listing(m_tasks, includeCompleted));
}

QCoro::Task<TodoResult<TodoTask>> MockTodoBackend::createTask(QString title, std::optional<QString> notes,
                                                              std::optional<QDateTime> due) {
    if (title.trimmed().isEmpty()) co_return TodoResult<TodoTask>::err(QStringLiteral("Title required."));
    // Takes its creation time from the injected clock, so a test clock controls it. The stored and
    // returned tasks have the same generated id, which can then be passed to completeTask.
    TodoTask task{demotasks::newId(QStringLiteral("td_")), title.trimmed(), notes, false, due, m_clock.now()};
    m_tasks << task;
    co_return TodoResult<TodoTask>::ok(task);
}

QCoro::Task<TodoResult<TodoTask>> MockTodoBackend::completeTask(QString id) {
    co_return demotasks::change(m_tasks, id, [](const TodoTask &t) { return t.copyWith(); });
}

RealTodoBackend::RealTodoBackend(GraphTokenSource tokens, GraphSettings settings)
    : MsGraphBase(std::move(tokens), std::move(settings), todoBackendLog) {}

QCoro::Task<TodoResult<QList<TodoTask>>> RealTodoBackend::listTasks(bool includeCompleted) {
    using R = TodoResult<QList<TodoTask>>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QList<QJsonObject> lists = co_await paginate(url(QStringLiteral("/me/todo/lists?$top=100")), t);
        QList<TodoTask> out;
        // Lists are read one after another, and a failure in one discards the tasks already
        // collected from the others.
        for (const QJsonObject &list : lists) {
            const QString listId = listIdOf(list);
            const QJsonValue name = list.value(u"displayName");
            const QString listName = name.isString() ? name.toString() : QStringLiteral("Untitled");
            QString address = tasksAddress(listId) + QStringLiteral("?$top=100");
            // Completed tasks are filtered out by the server. The expression contains spaces, so
            // it goes through graphQuery and not straight into the address.
            if (!includeCompleted) address += u'&' + graphQuery({{QStringLiteral("$filter"), QStringLiteral("status ne 'completed'")}});
            const QList<QJsonObject> items = co_await paginate(url(address), t);
            for (const QJsonObject &o : items) {
                TodoTask task;
                task.id = graphText(o, u"id");
                // The list name is put in front because the merged result has no other field for
                // it: "Milk" in the list "Home" becomes "[Home] Milk".
                task.title = u'[' + listName + QStringLiteral("] ") + graphText(o, u"title");
                const QJsonValue notes = o.value(u"body").toObject().value(u"content");
                if (notes.isString()) task.notes = notes.toString();
                task.completed = graphText(o, u"status") == u"completed";
                // Graph nests the due date as an object with its own dateTime field. Without the
                // outer key the task keeps no due date.
                if (o.contains(u"dueDateTime"))
                    task.dueDateTime = parseGraphUtc(o.value(u"dueDateTime").toObject().value(u"dateTime").toString());
                // The field isn't optional, so an unreadable creation time falls back to the time
                // of the listing.
                task.createdDateTime = parseGraphUtc(graphText(o, u"createdDateTime")).value_or(QDateTime::currentDateTime());
                out << task;
            }
        }
        co_return R::ok(out);
    } catch (...) {
        logFailure(QStringLiteral("listTasks"));
        co_return R::err(kTodoError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<TodoResult<TodoTask>> RealTodoBackend::createTask(QString title, std::optional<QString> notes,
                                                              std::optional<QDateTime> due) {
    using R = TodoResult<TodoTask>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QJsonObject lists = co_await getObject(QStringLiteral("/me/todo/lists"), t);
        const QString listId = firstCollectionId(lists);
        // An account with no usable list gets this plain error, without the log entry or the API
        // prefix.
        if (listId.isEmpty()) co_return R::err(QStringLiteral("No task list found."));
        QJsonObject request{{QStringLiteral("title"), title}};
        // Notes and due date are added just when given, so an absent value is left out of the
        // request and not sent as null.
        if (notes)
            request.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("content"), *notes},
                                                               {QStringLiteral("contentType"), QStringLiteral("text")}});
        if (due) request.insert(QStringLiteral("dueDateTime"), graphDateTimeZone(*due));
        const QJsonObject response = co_await sendJson(QByteArrayLiteral("POST"), tasksAddress(listId), t, request);
        // Only the id comes from the reply; the other fields repeat the input or use the local
        // time. The title has no list prefix here, unlike the same task in a later listing.
        co_return R::ok(TodoTask{graphText(response, u"id"), title, notes, false, due, QDateTime::currentDateTime()});
    } catch (...) {
        logFailure(QStringLiteral("createTask"));
        co_return R::err(kTodoError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<TodoResult<TodoTask>> RealTodoBackend::completeTask(QString id) {
    using R = TodoResult<TodoTask>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // The task's list is found by walking the lists as the listing does.
        std::optional<QString> holder;
        const QList<QJsonObject> lists = co_await paginate(url(QStringLiteral("/me/todo/lists?$top=100")), t);
        for (const QJsonObject &list : lists) {
            const QString listId = listIdOf(list);
            // Only ids are requested, as the search compares nothing else.
            const QList<QJsonObject> tasks =
                co_await paginate(url(tasksAddress(listId) + QStringLiteral("?$top=100&$select=id")), t);
            if (std::any_of(tasks.begin(), tasks.end(), [&](const QJsonObject &o) { return graphText(o, u"id") == id; })) {
                holder = listId;
                // Stops at the first match, which spares the requests for the remaining lists. A
                // task in the second of five lists needs two task queries.
                break;
            }
        }
        // Thrown and not returned, so an unknown id is logged and prefixed like a Graph failure.
        if (!holder) throw GraphDataError(QStringLiteral("No task list holds the task \"%1\".").arg(id));
        const QJsonObject change{{QStringLiteral("status"), QStringLiteral("completed")}};
        co_await sendJson(QByteArrayLiteral("PATCH"), tasksAddress(*holder) + u'/' + graphSegment(id), t, change);
        // The search fetched no title, so the result carries a fixed placeholder and empty notes
        // and due date. Callers needing the real details must list the tasks again.
        co_return R::ok(TodoTask{id, QStringLiteral("(completed)"), std::nullopt, true, std::nullopt,
                                 QDateTime::currentDateTime()});
    } catch (...) {
        logFailure(QStringLiteral("completeTask"));
        co_return R::err(kTodoError + extractGraphError(std::current_exception()));
    }
}

// The lambda names the provider it initialises. That works because the name is used when the
// lambda runs, not while the provider is being built.
const Provider<TodoBackend> todoBackendProvider{"todoBackend", perUser, [](Ref &ref) {
    return makeMicrosoftBackend<TodoBackend, RealTodoBackend, MockTodoBackend>(ref, todoBackendProvider);
}};

} // namespace corvanell
