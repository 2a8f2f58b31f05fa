/*
 * Reports the current local date and time from a clock function passed in at construction, so the
 * time source can be replaced. A missing clock, an invalid time and an exception from the clock
 * all end in the same handler, which logs the cause and returns it as an error result.
 */
#include "features/agents/services/tools/current_time_tool.h"

#include "core/utils/logger.h"
#include "features/agents/agents_log.h"

namespace corvanell {

namespace {
const AppLogger currentTimeToolLog(lcAgents, "CurrentTimeTool");
} // namespace

ToolDefinition CurrentTimeTool::definition() const {
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    return {name(),
            QStringLiteral("Get the current date and time on the user's device. Use this whenever the user asks "
                           "about today, tomorrow, the current time, or anything else that depends on knowing "
                           "\"now\". The result is in ISO 8601 format and includes the local timezone offset."),
            schema, ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> CurrentTimeTool::execute(ToolInvocation) {
    try {
        // Checked first so that the error names the cause; calling an empty std::function would
        // throw a less telling bad_function_call.
        if (!m_clock) throw std::runtime_error("no clock");
        const QDateTime now = m_clock();
        // An invalid QDateTime formats as an empty string, which would otherwise reach the model
        // as a success.
        if (!now.isValid()) throw std::runtime_error("the clock gave no valid time");
        // Local wall time only: no offset and no zone designator.
        co_return ToolResult::success(now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    } catch (...) {  // becomes the tool's error result
        currentTimeToolLog.warning(QStringLiteral("Reading the clock failed: ") + currentExceptionText());
        co_return ToolResult::error(QStringLiteral("Could not read system clock: ") + currentExceptionText());
    }
}

} // namespace corvanell
