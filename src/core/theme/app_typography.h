#pragma once

#include "core/theme/text_theme.h"

namespace corvanell {

// A plain sans (Inter) text theme without colours.
class AppTypography {
public:
    static const TextTheme &textTheme();
};

} // namespace corvanell
