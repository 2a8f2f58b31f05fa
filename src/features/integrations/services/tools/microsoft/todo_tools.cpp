/*
 * Lists, creates and completes Microsoft To Do tasks on behalf of an agent. Creating and
 * completing follow one path: check the required argument, hold the backend, await a single call,
 * then report the error or name the task that came back. Listing passes the backend and the raw
 * arguments to the shared listTasks helper instead.
 */
#include "features/integrations/services/tools/microsoft/todo_tools.h"

#include "features/integrations/services/microsoft/todo_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"

namespace corvanell {

using namespace mstools;

namespace {

const QString kTodoNotConnected = QStringLiteral("Microsoft To Do not connected.");

ToolResult todoNotConnected() { return ToolResult::error(kTodoNotConnected); }

// Returns a shared pointer so that the calling coroutine owns a share of the backend across its
// waits. It may be null, which the create and complete tools test before use.
std::shared_ptr<TodoBackend> todoBackendOf(const ToolInvocation &invocation) {
    return invocation.reader.hold(todoBackendProvider);
}

} // namespace

ToolDefinition TodoListTasksTool::definition() const {
    return {name(),
            QStringLiteral("List Microsoft To Do tasks across all lists. Each task is prefixed with its list name (e.g. "
                           "[Work], [Personal], [Shopping]). Use this when the user asks about their to-do lists, "
                           "tasks, or what they need to do."),
            objectSchema({{"include_completed", "boolean", QStringLiteral("Include completed tasks. Defaults to false.")}}),
            ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> TodoListTasksTool::execute(ToolInvocation invocation) {
    co_return co_await listTasks(todoBackendOf(invocation), invocation.input, kTodoNotConnected);
}

ToolDefinition TodoCreateTaskTool::definition() const {
    return {name(), QStringLiteral("Create a Microsoft To Do task."),
            objectSchema({{"title", "string"}, {"notes", "string"}, {"due_date", "string"}}, {"title"}),
            ToolPermission::modifyFiles, ToolCapability::modify};
}

QCoro::Task<ToolResult> TodoCreateTaskTool::execute(ToolInvocation invocation) {
    // Checked before the backend, so a call without a title gets that message whether or not To Do
    // is connected.
    const auto title = requiredText(invocation.input, "title");
    if (!title) co_return ToolResult::error(QStringLiteral("Missing \"title\"."));
    const auto backend = todoBackendOf(invocation);
    if (!backend) co_return todoNotConnected();
    const auto notes = optionalText(invocation.input, "notes");
    const auto due = readDateTime(invocation.input, "due_date");  // unreadable: no due date
    // Notes and due date are handed over as optionals; leaving either out does not prevent the
    // task from being created.
    const auto r = co_await backend->createTask(*title, notes, due);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return ToolResult::success(QStringLiteral("Task created: \"%1\" (%2).").arg(r.value->title, r.value->id));
}

ToolDefinition TodoCompleteTaskTool::definition() const {
    return {name(), QStringLiteral("Mark a To Do task as complete."), objectSchema({{"id", "string"}}, {"id"}),
            ToolPermission::modifyFiles, ToolCapability::modify};
}

QCoro::Task<ToolResult> TodoCompleteTaskTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return ToolResult::error(QStringLiteral("Missing \"id\"."));
    const auto backend = todoBackendOf(invocation);
    if (!backend) co_return todoNotConnected();
    const auto r = co_await backend->completeTask(*id);
    if (r.error) co_return ToolResult::error(*r.error);
    // The call supplied only an id; the title is read from the completed task, which is why the
    // error check must come first.
    co_return ToolResult::success(QStringLiteral("Task \"%1\" marked complete.").arg(r.value->title));
}

QList<ToolExecutorPtr> todoTools() {
    return {std::make_shared<TodoListTasksTool>(), std::make_shared<TodoCreateTaskTool>(),
            std::make_shared<TodoCompleteTaskTool>()};
}

} // namespace corvanell
