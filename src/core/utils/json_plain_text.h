#pragma once

#include "core/utils/ordered_json.h"

#include <QString>

namespace corvanell {

// A value as plain text for people and prompts: strings bare, maps as
// "{key: value, ...}", lists as "[a, b]".
QString jsonPlainText(const OrderedJson &value);

} // namespace corvanell
