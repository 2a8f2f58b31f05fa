#pragma once

#include "core/storage/json_readers.h"

#include <QString>
#include <array>

namespace corvanell {

// What a tool does to an outside app, ordered by risk and compared by
// position. `delete_` carries a trailing underscore only because `delete` is
// a C++ keyword; its stored name is "delete".
enum class ToolCapability { read, modify, send, delete_, spend };

inline constexpr std::array<ToolCapability, 5> allToolCapabilities{
    ToolCapability::read, ToolCapability::modify, ToolCapability::send, ToolCapability::delete_,
    ToolCapability::spend};

// Stored and read by these names, exactly (case-sensitive).
inline constexpr std::array<EnumName<ToolCapability>, 5> toolCapabilityNames{{
    {ToolCapability::read, u"read"},
    {ToolCapability::modify, u"modify"},
    {ToolCapability::send, u"send"},
    {ToolCapability::delete_, u"delete"},
    {ToolCapability::spend, u"spend"},
}};

inline QString toolCapabilityName(ToolCapability capability) { return enumName(toolCapabilityNames, capability); }

// The app a tool acts on, from its name: "mcp_" is dropped first; the
// calculator, the clock, the proposal tool and memory tools are "core"; a
// skill tool is its own id; otherwise the text before the first "_" or "."
// (the whole text when it has neither). "gmail_send_draft" -> "gmail".
QString extractIntegrationId(const QString &toolName);

// A guess at a tool's capability from word lists tried in risk order
// (spend, delete, send, modify, read) as plain substrings of the lower-cased
// name; `modify` when no list matches.
ToolCapability inferCapabilityFromName(const QString &toolName);

} // namespace corvanell
