/*
 * Gives agents a file listing and a text reader for Google Drive. Each execute() reads its input,
 * takes the Drive backend from the invocation's reader, awaits one call and formats what comes
 * back. An absent backend, an exception from that call and an error in its result become error
 * replies. The listing ends by pointing to drive_read_file, which takes a file id, and neither
 * tool keeps anything between calls.
 */
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/google/drive_backend.h"
#include "features/integrations/services/tools/google_tools.h"
#include "features/integrations/services/tools/service_tool_args.h"

namespace corvanell {

namespace {
const AppLogger driveToolsLog(lcIntegrations, "DriveTools");
} // namespace

using namespace service_tool;

namespace {
const QString kNoReader = QStringLiteral("No reader supplied.");
} // namespace

// No field is required, so an empty input is a valid call that asks for up to 25 files without a
// filter.
ToolDefinition DriveListFilesTool::definition() const {
    return {name(),
            QStringLiteral("List files in the user's Google Drive. Optionally filter by name keyword. Returns file "
                           "ids you can pass to drive_read_file."),
            objectSchema({{"query", property("string", "Optional filename keyword to search for.")},
                          {"limit", property("integer", "Max files to return. Defaults to 25, capped at 100.")}}),
            ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> DriveListFilesTool::execute(ToolInvocation invocation) {
    const std::optional<QString> query = optionalText(invocation.input, "query");  // a wrong type throws
    const int limit = clampedInt(invocation.input, "limit", 25, 1, 100);
    auto backend = invocation.reader.hold(driveBackendProvider);
    if (!backend) co_return ToolResult::error(kNoReader);
    std::optional<DriveBackendResult<QList<DriveFile>>> result;
    try {
        result = co_await backend->listFiles(limit, query);
    } catch (...) {  // becomes the tool's error result
        driveToolsLog.warning(QStringLiteral("Drive list failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Drive list failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    // Refers into result, which lives until the coroutine ends, so the list need not be copied.
    const QList<DriveFile> &files = *result->value;
    // With a query, an empty list means that nothing matched; without one, that there is nothing
    // to list. The query is dereferenced only in the branch where it is set.
    if (files.isEmpty())
        co_return ToolResult::success(query ? QStringLiteral("No files matched \"") + *query + QStringLiteral("\".")
                                            : QStringLiteral("Drive is empty."));
    QStringList lines{counted(files.size(), QStringLiteral("file")) + u':'};
    for (const auto &f : files) lines << f.toListLine();
    // The empty entry sets the hint about the next step apart from the file rows.
    lines << QString() << QStringLiteral("Use drive_read_file with an id to read text content.");
    co_return ToolResult::success(joinTrimmed(lines));
}

// The limit to text files is stated for the agent only. execute() does not look at the file type
// and relies on the backend to report an error.
ToolDefinition DriveReadFileTool::definition() const {
    return {name(),
            QStringLiteral("Read the text content of a Google Drive file by id. Only works for text-readable files "
                           "(docs, markdown, spreadsheets). Binary files (images, videos) return an error."),
            objectSchema({{"id", property("string", "File id from drive_list_files.")}}, {"id"}),
            ToolPermission::none, ToolCapability::read};
}

// Tests the id before looking for a backend, so a call that lacks both is told about the id.
QCoro::Task<ToolResult> DriveReadFileTool::execute(ToolInvocation invocation) {
    const auto id = trimmedText(invocation.input, "id");
    if (!id) co_return ToolResult::error(QStringLiteral("Missing \"id\"."));
    auto backend = invocation.reader.hold(driveBackendProvider);
    if (!backend) co_return ToolResult::error(kNoReader);
    std::optional<DriveBackendResult<DriveFile>> result;
    try {
        result = co_await backend->readFile(*id);
    } catch (...) {  // becomes the tool's error result
        driveToolsLog.warning(QStringLiteral("Drive read failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Drive read failed: ") + currentExceptionText());
    }
    if (result->error) co_return ToolResult::error(*result->error);
    const DriveFile &f = *result->value;
    // Content without a value is shown as "(no content)", while a string that is set but empty is
    // printed as it is and leaves nothing below the headers.
    co_return ToolResult::success(QStringLiteral("File: ") + f.name + QStringLiteral("\nType: ") + f.mimeType +
                                  QStringLiteral("\nModified: ") + isoText(f.modifiedTime) + QStringLiteral("\n\n") +
                                  f.content.value_or(QStringLiteral("(no content)")));
}

} // namespace corvanell
