/*
 * Carries out the Teams channel tools and the Planner task tools by turning JSON arguments into
 * backend calls and backend results into short texts. A typical execute checks its required
 * arguments, holds the backend from the invocation's reader, awaits one backend call, and returns
 * either the error text or a success line. Listing Planner tasks is the exception, as it hands the
 * whole job to the shared listTasks helper. The tools keep no state between calls.
 */
#include "features/integrations/services/tools/microsoft/teams_planner_tools.h"

#include "features/integrations/services/microsoft/planner_backend.h"
#include "features/integrations/services/microsoft/teams_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"

namespace corvanell {

using namespace mstools;

namespace {

ToolResult teamsNotConnected() { return ToolResult::error(QStringLiteral("Teams not connected.")); }
// The text is kept apart from the ToolResult because listTasks takes the bare message, while the
// create and update tools need it wrapped as an error.
const QString kPlannerNotConnected = QStringLiteral("Microsoft Planner not connected.");
ToolResult plannerNotConnected() { return ToolResult::error(kPlannerNotConnected); }

// A priority named exactly (lower case), else nothing; a wrong type throws.
std::optional<PlannerTaskPriority> priorityArgument(const OrderedJson &input) {
    // An absent priority and an unrecognised one both come out as nothing, so callers can't tell
    // them apart. "Urgent" with a capital, for example, is treated as if no priority had been
    // given.
    const auto text = optionalText(input, "priority");
    return text ? plannerPriorityFromName(*text) : std::nullopt;
}

} // namespace

ToolDefinition TeamsListChannelsTool::definition() const {
    return {name(), QStringLiteral("List Microsoft Teams channels."), objectSchema({}), ToolPermission::none,
            ToolCapability::read};
}

QCoro::Task<ToolResult> TeamsListChannelsTool::execute(ToolInvocation invocation) {
    // The handle stays in the coroutine frame, so it is still held while listChannels is awaited.
    const auto backend = invocation.reader.hold(teamsBackendProvider);
    if (!backend) co_return teamsNotConnected();
    const auto r = co_await backend->listChannels();
    // The error has to be tested first: the lines below dereference r.value without a check of
    // their own.
    if (r.error) co_return ToolResult::error(*r.error);
    // With no channels the loop adds nothing, and the call still succeeds with the single line "0
    // channels:".
    QStringList lines{QStringLiteral("%1 channels:").arg(r.value->size())};
    for (const auto &c : *r.value) {
        // A channel with id c1, name general and 12 members becomes "[c1] #general (12 members)";
        // a description, when there is one, follows after a dash.
        QString line = QStringLiteral("[%1] #%2 (%3 members)").arg(c.id, c.displayName).arg(c.memberCount);
        if (c.description) line += QStringLiteral(" \u2014 ") + *c.description;
        lines << line;
    }
    co_return ToolResult::success(joinTrimmed(lines));
}

ToolDefinition TeamsPostMessageTool::definition() const {
    return {name(), QStringLiteral("Post a message to a Teams channel."),
            objectSchema({{"channel_id", "string"}, {"text", "string"}}, {"channel_id", "text"}),
            ToolPermission::sendMessages, ToolCapability::send};
}

QCoro::Task<ToolResult> TeamsPostMessageTool::execute(ToolInvocation invocation) {
    // Arguments are checked before the backend is looked up, so a missing one is reported even
    // when Teams is not connected.
    const auto channelId = requiredText(invocation.input, "channel_id");
    if (!channelId) co_return ToolResult::error(QStringLiteral("Missing \"channel_id\"."));
    const auto text = requiredText(invocation.input, "text");
    if (!text) co_return ToolResult::error(QStringLiteral("Missing \"text\"."));
    const auto backend = invocation.reader.hold(teamsBackendProvider);
    if (!backend) co_return teamsNotConnected();
    const auto r = co_await backend->postMessage(*channelId, *text);
    if (r.error) co_return ToolResult::error(*r.error);
    // The reply repeats the channel id from the arguments, not a display name, since nothing here
    // looks the channel up.
    co_return ToolResult::success(QStringLiteral("Posted to #%1.").arg(*channelId));
}

ToolDefinition PlannerListTasksTool::definition() const {
    return {name(), QStringLiteral("List Microsoft Planner tasks."), objectSchema({{"include_completed", "boolean"}}),
            ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> PlannerListTasksTool::execute(ToolInvocation invocation) {
    // The backend is passed on without a null check, together with the text that describes its
    // absence.
    co_return co_await listTasks(invocation.reader.hold(plannerBackendProvider), invocation.input, kPlannerNotConnected);
}

ToolDefinition PlannerCreateTaskTool::definition() const {
    OrderedJson schema = objectSchema(
        {{"title", "string"}, {"bucket", "string"}, {"priority", "string"}, {"due_date", "string"}}, {"title"});
    // The enum is added afterwards because the property list above gives just a type for each
    // name. It tells the model the accepted words; priorityArgument still has to cope with others.
    schema["properties"]["priority"]["enum"] = OrderedJson::array({"urgent", "important", "medium", "low"});
    return {name(), QStringLiteral("Create a Microsoft Planner task."), schema, ToolPermission::modifyFiles,
            ToolCapability::modify};
}

QCoro::Task<ToolResult> PlannerCreateTaskTool::execute(ToolInvocation invocation) {
    const auto title = requiredText(invocation.input, "title");
    if (!title) co_return ToolResult::error(QStringLiteral("Missing \"title\"."));
    const auto backend = invocation.reader.hold(plannerBackendProvider);
    if (!backend) co_return plannerNotConnected();
    // A missing or unrecognised priority does not stop the creation: "asap" gives nothing from
    // priorityArgument and so ends as medium.
    const PlannerTaskPriority priority = priorityArgument(invocation.input).value_or(PlannerTaskPriority::medium);
    const auto due = readDateTime(invocation.input, "due_date");
    const auto bucket = optionalText(invocation.input, "bucket");
    const auto r = co_await backend->createTask(*title, bucket, due, priority);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return ToolResult::success(QStringLiteral("Planner task created: \"%1\" (%2).").arg(r.value->title, r.value->id));
}

ToolDefinition PlannerUpdateTaskTool::definition() const {
    return {name(), QStringLiteral("Update a Microsoft Planner task."),
            objectSchema({{"id", "string"}, {"title", "string"}, {"bucket", "string"}, {"priority", "string"},
                          {"completed", "boolean"}},
                         {"id"}),
            ToolPermission::modifyFiles, ToolCapability::modify};
}

QCoro::Task<ToolResult> PlannerUpdateTaskTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return ToolResult::error(QStringLiteral("Missing \"id\"."));
    const auto backend = invocation.reader.hold(plannerBackendProvider);
    if (!backend) co_return plannerNotConnected();
    // There is no fallback to medium here, unlike in creation. An empty priority reaches the
    // backend as empty, so an update that doesn't mention it is distinct from one that asks for
    // medium.
    const auto priority = priorityArgument(invocation.input);
    const auto title = optionalText(invocation.input, "title");
    const auto bucket = optionalText(invocation.input, "bucket");
    const auto completed = optionalBool(invocation.input, "completed");
    // The backend takes the optional values as bucket, completed, priority, title, which is not
    // the order of the schema; keep to it when adding a field.
    const auto r = co_await backend->updateTask(*id, bucket, completed, priority, title);
    if (r.error) co_return ToolResult::error(*r.error);
    // The title comes from the returned task, so the reply can name it even when the call gave
    // only an id and, say, a new bucket.
    co_return ToolResult::success(QStringLiteral("Planner task updated: \"%1\".").arg(r.value->title));
}

QList<ToolExecutorPtr> teamsTools() {
    return {std::make_shared<TeamsListChannelsTool>(), std::make_shared<TeamsPostMessageTool>()};
}

QList<ToolExecutorPtr> plannerTools() {
    // Each call builds new tool objects, which costs little as they hold no data of their own.
    return {std::make_shared<PlannerListTasksTool>(), std::make_shared<PlannerCreateTaskTool>(),
            std::make_shared<PlannerUpdateTaskTool>()};
}

} // namespace corvanell
