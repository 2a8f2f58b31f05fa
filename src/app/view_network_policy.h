#pragma once

#include <QStringList>

class QQmlEngine;

namespace corvanell {

// The views fetch nothing from the network. Every view is compiled into the
// app and its pictures come from resources, image providers or data: URLs,
// so a QML engine given this policy answers each network request its views
// make (an Image's source, an <img> in text that reached a rich-text item,
// XMLHttpRequest) with an error before anything is sent; only data: and qrc:
// addresses are answered, in process. Local files are not its business: the
// engine reads those without a network request. Set it on an engine before
// anything loads (start-up and the QML test runner do).
void refuseViewNetworkAccess(QQmlEngine &engine);

// The addresses refused so far in this process, oldest first (the last 100),
// for tests.
QStringList refusedViewFetches();

} // namespace corvanell
