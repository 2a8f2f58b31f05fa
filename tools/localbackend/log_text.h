#pragma once

#include <QString>

namespace corvanell::localbackend {

// Text from outside (paths, e-mail addresses) as it may reach a terminal:
// every control character (C0, DEL, C1) is written as "\xNN", so no escape
// sequence a client sends is ever played by the terminal.
QString escapedForLog(const QString &text);

} // namespace corvanell::localbackend
