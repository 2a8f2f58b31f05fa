/*
 * Passes addresses on to the desktop through Qt.
 */
#include "core/platform/url_opener.h"

#include <QDesktopServices>

namespace corvanell {

// True does not prove that the page loaded.
bool DesktopUrlOpener::open(const QUrl &url) { return QDesktopServices::openUrl(url); }

} // namespace corvanell
