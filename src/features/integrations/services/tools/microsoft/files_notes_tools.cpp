/*
 * Gives agents tools to list and read OneDrive files and to search, read and extend OneNote pages.
 * Each execute() awaits one call on a backend taken from the invocation's reader and turns the
 * returned value or error into a ToolResult. There is no try block, so an exception from a helper
 * or a backend passes through the task to whoever awaits it. The two functions at the end bundle
 * the tools by service.
 */
#include "features/integrations/services/tools/microsoft/files_notes_tools.h"

#include "features/integrations/services/microsoft/onedrive_onenote_backend.h"
#include "features/integrations/services/tools/microsoft/ms_tool_support.h"

namespace corvanell {

using namespace mstools;

namespace {

// A reader that yields no backend is reported as a service that is not connected, in the same
// words by each tool of that service.
ToolResult driveNotConnected() { return ToolResult::error(QStringLiteral("OneDrive not connected.")); }
ToolResult notesNotConnected() { return ToolResult::error(QStringLiteral("OneNote not connected.")); }

} // namespace

ToolDefinition OneDriveListFilesTool::definition() const {
    return {name(), QStringLiteral("List files in OneDrive. Optional name filter."),
            objectSchema({{"query", "string"}, {"limit", "integer"}}), ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> OneDriveListFilesTool::execute(ToolInvocation invocation) {
    const auto backend = invocation.reader.hold(onedriveBackendProvider);
    if (!backend) co_return driveNotConnected();
    const auto query = optionalText(invocation.input, "query");
    const qint64 limit = optionalInt(invocation.input, "limit").value_or(25);
    // The limit is a 64-bit number and is narrowed to int. Clamping first turns 3000000000 into
    // 2147483647, where a bare cast would give -1294967296. It guards the int range only: 5000
    // goes to the backend unchanged.
    const auto r = co_await backend->listFiles(static_cast<int>(std::clamp<qint64>(limit, INT_MIN, INT_MAX)), query);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return listingResult(*r.value, "files", QStringLiteral("No files found."));
}

ToolDefinition OneDriveReadFileTool::definition() const {
    return {name(), QStringLiteral("Read text content of a OneDrive file."), objectSchema({{"id", "string"}}, {"id"}),
            ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> OneDriveReadFileTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return ToolResult::error(QStringLiteral("Missing \"id\"."));
    const auto backend = invocation.reader.hold(onedriveBackendProvider);
    if (!backend) co_return driveNotConnected();
    const auto r = co_await backend->readFile(*id);
    if (r.error) co_return ToolResult::error(*r.error);
    // Filling all three places in one arg() call matters, because chained calls would also search
    // the text already inserted: in a file named "plan %2" the "%2" would be replaced by the type.
    co_return ToolResult::success(QStringLiteral("File: %1\nType: %2\n\n%3")
                                      .arg(r.value->name, r.value->mimeType,
                                           r.value->content ? *r.value->content : QStringLiteral("(no content)")));
}

ToolDefinition OneNoteSearchTool::definition() const {
    return {name(), QStringLiteral("Search OneNote pages by keyword."), objectSchema({{"query", "string"}}),
            ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> OneNoteSearchTool::execute(ToolInvocation invocation) {
    const auto backend = invocation.reader.hold(onenoteBackendProvider);
    if (!backend) co_return notesNotConnected();
    // The schema does not require a query, so a missing one is passed on as an empty string, and
    // what that matches is up to the backend.
    const QString query = optionalText(invocation.input, "query").value_or(QString());
    const auto r = co_await backend->search(query);
    if (r.error) co_return ToolResult::error(*r.error);
    // No match is a success, and returning here avoids a heading with no rows under it.
    if (r.value->isEmpty()) co_return ToolResult::success(QStringLiteral("No pages found."));
    QStringList lines{QStringLiteral("%1 pages:").arg(r.value->size())};
    // The id leads each row because the read and append tools ask for it, not for the title.
    for (const auto &p : *r.value)
        lines << QStringLiteral("[%1] %2 (modified %3)").arg(p.id, p.title, isoText(p.lastModifiedDateTime));
    co_return ToolResult::success(joinTrimmed(lines));
}

ToolDefinition OneNoteReadPageTool::definition() const {
    return {name(), QStringLiteral("Read a OneNote page by id."), objectSchema({{"id", "string"}}, {"id"}),
            ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> OneNoteReadPageTool::execute(ToolInvocation invocation) {
    const auto id = requiredText(invocation.input, "id");
    if (!id) co_return ToolResult::error(QStringLiteral("Missing \"id\"."));
    const auto backend = invocation.reader.hold(onenoteBackendProvider);
    if (!backend) co_return notesNotConnected();
    const auto r = co_await backend->readPage(*id);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return ToolResult::success(QStringLiteral("Title: %1\n\n%2").arg(r.value->title, r.value->content));
}

// The only tool here that writes, and so the only one with a permission other than none.
ToolDefinition OneNoteAppendTool::definition() const {
    return {name(), QStringLiteral("Append content to a OneNote page."),
            objectSchema({{"page_id", "string"}, {"content", "string"}}, {"page_id", "content"}),
            ToolPermission::modifyFiles, ToolCapability::modify};
}

QCoro::Task<ToolResult> OneNoteAppendTool::execute(ToolInvocation invocation) {
    const auto pageId = requiredText(invocation.input, "page_id");
    if (!pageId) co_return ToolResult::error(QStringLiteral("Missing \"page_id\"."));
    const auto content = requiredText(invocation.input, "content");
    if (!content) co_return ToolResult::error(QStringLiteral("Missing \"content\"."));
    const auto backend = invocation.reader.hold(onenoteBackendProvider);
    if (!backend) co_return notesNotConnected();
    // The content goes first and the page id second, the reverse of the schema. Both have the same
    // type, so swapping them would still compile.
    const auto r = co_await backend->appendContent(*content, *pageId);
    if (r.error) co_return ToolResult::error(*r.error);
    // The title comes from the returned page and tells the agent which page was changed, as the
    // input holds only its id.
    co_return ToolResult::success(QStringLiteral("Appended to \"%1\".").arg(r.value->title));
}

// Kept apart from onenoteTools(), so either service's tools can be had without the other's. A new
// tool class has to be added to its list by hand.
QList<ToolExecutorPtr> onedriveTools() {
    return {std::make_shared<OneDriveListFilesTool>(), std::make_shared<OneDriveReadFileTool>()};
}

QList<ToolExecutorPtr> onenoteTools() {
    return {std::make_shared<OneNoteSearchTool>(), std::make_shared<OneNoteReadPageTool>(),
            std::make_shared<OneNoteAppendTool>()};
}

} // namespace corvanell
