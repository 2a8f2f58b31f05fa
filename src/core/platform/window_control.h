#pragma once

#include "core/di/container.h"

#include <QObject>
#include <qcoro/qcorotask.h>

class QWindow;

namespace corvanell {

// Control of the application's main window as the tray service needs it.
// Operations may throw when the platform refuses them.
class WindowControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowControl() override = default;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // While interception is on, the window's close button only raises
    // closeRequested and the window stays open.
    virtual QCoro::Task<> setPreventClose(bool prevent) = 0;
    virtual QCoro::Task<bool> isPreventClose() = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> minimize() = 0;
    virtual QCoro::Task<bool> isVisible() = 0;
    virtual QCoro::Task<> close() = 0;

    // Hands over the window once the root view exists; may come after
    // ensureInitialized and setPreventClose, whose effect then applies.
    virtual void attachWindow(QWindow *window) { Q_UNUSED(window); }

Q_SIGNALS:
    void closeRequested();
};

// Window control over a QWindow (the root QQuickWindow).
std::unique_ptr<WindowControl> makeQtWindowControl();

inline const Provider<WindowControl> windowControlProvider{"windowControl", [](Ref &) {
    return makeQtWindowControl();
}};

} // namespace corvanell
