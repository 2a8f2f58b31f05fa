#pragma once

#include "core/di/container.h"

#include <QUrl>
#include <memory>

namespace corvanell {

// Opens an address in the system's default application (the browser for
// web addresses). Tests replace it to capture the address instead.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the system reported success.
    virtual bool open(const QUrl &url) = 0;
};

// QDesktopServices::openUrl.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

inline const Provider<UrlOpener> urlOpenerProvider{"urlOpener", [](Ref &) -> std::unique_ptr<UrlOpener> {
    return std::make_unique<DesktopUrlOpener>();
}};

} // namespace corvanell
