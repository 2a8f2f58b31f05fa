#pragma once

#include <QLoggingCategory>

namespace corvanell {

// "corvanell.briefings": what the briefings feature could not do. Warnings and errors
// are on by default, info too, debug off; QT_LOGGING_RULES picks more or less
// (e.g. "corvanell.briefings.debug=true").
// A line names what failed and how (ids, counts, status codes, failure kinds),
// never secrets, tokens, keys or passwords, message, memory or e-mail
// contents, prompts or personal data.
Q_DECLARE_LOGGING_CATEGORY(lcBriefings)

} // namespace corvanell
