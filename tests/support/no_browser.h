#pragma once

#include "core/platform/url_opener.h"

namespace corvanell::test {

// Stands in for the browser: every address "opens" and goes nowhere.
class NoBrowser : public UrlOpener {
public:
    bool open(const QUrl &) override { return true; }
};

} // namespace corvanell::test
