#pragma once

namespace corvanell {

// What a tool does to the user's data, ordered by risk and compared by
// position. `delete_` carries a trailing underscore only because `delete` is
// a C++ keyword.
enum class ToolCapability { read, modify, send, delete_, spend };

} // namespace corvanell
