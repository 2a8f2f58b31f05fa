#pragma once

class QObject;

namespace corvanell {

class Container;

// The one way a screen reaches the app: the QML engine carries the container
// its views and view models use. Start-up (or the QML test runner) sets it
// once, before loading anything; `engine` is the QQmlEngine.
void setEngineContainer(QObject &engine, Container &container);

// The container set on `engine` (a QML-made object finds its engine with
// `qmlEngine(this)` from `classBegin` on). Throws std::logic_error when there
// is no engine, none was set, or it is gone: there is no private fallback.
Container &engineContainer(const QObject *engine);

// For tests that show a screen over a container of their own for a while:
// points `engine` at `container` and gives the container it had (nullptr
// when none). Pass the returned one back to restore it.
Container *lendEngineContainer(QObject &engine, Container *container);

} // namespace corvanell
