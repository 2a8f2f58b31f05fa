#pragma once

#include "core/platform/window_control.h"

#include <QPointer>
#include <QWindow>

namespace corvanell {

// Window control over one QWindow. Close interception is an event filter that
// refuses QEvent::Close while it is on and raises closeRequested instead.
class QtWindowControl final : public WindowControl {
    Q_OBJECT
public:
    explicit QtWindowControl(QObject *parent = nullptr);
    ~QtWindowControl() override;

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    QCoro::Task<bool> isPreventClose() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> close() override;

    void attachWindow(QWindow *window) override;
    QWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    bool m_preventClose = false;
    bool m_applicationQuitting = false;
};

} // namespace corvanell
