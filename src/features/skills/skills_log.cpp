/*
 * Defines the skills logging category; debug messages are off by default.
 */
#include "features/skills/skills_log.h"

namespace corvanell {

Q_LOGGING_CATEGORY(lcSkills, "corvanell.skills", QtInfoMsg)

} // namespace corvanell
