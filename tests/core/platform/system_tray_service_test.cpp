/*
 * Runs SystemTrayService against a real offscreen window and looks at what initialising, closing,
 * clicking and disposing do to it. The tray is mostly a recorder that stores what the service sets
 * and raises the signals a panel would cause; one test also swaps in a window control that refuses
 * to initialise. Effects may arrive through the event loop, so an expected change is awaited,
 * while an expected absence of change is checked after draining the events. Quitting ends a
 * process, so that test starts its own binary again as a child and judges its exit.
 */
#include "core/platform/qt_tray_icon.h"
#include "core/platform/qt_window_control.h"
#include "core/platform/system_tray_service.h"
#include "support/async.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>

namespace system_tray_service_test {

using namespace corvanell;

namespace {

// The offscreen platform has no system tray, so the tray's seam is played by
// this recorder. It fails setIcon with `failure` when one is given, and
// says there is no tray when `available` is off.
class RecordingTrayIcon final : public TrayIcon {
public:
    bool available = true;
    QString failure;
    QString iconPath, toolTip;
    QList<TrayMenuItem> menu;
    // A count, not a flag, so that releasing the icon twice would show.
    int destroyed = 0;

    bool isAvailable() override { return available; }
    QCoro::Task<> setIcon(QString path) override {
        // Inside a coroutine the exception is kept in the task and surfaces where the task is
        // awaited. It comes before the assignment, so a failed call leaves iconPath empty.
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        iconPath = path;
        co_return;
    }
    QCoro::Task<> setToolTip(QString text) override {
        toolTip = text;
        co_return;
    }
    QCoro::Task<> setContextMenu(QList<TrayMenuItem> items) override {
        menu = items;
        co_return;
    }
    QCoro::Task<> destroy() override {
        ++destroyed;
        co_return;
    }
    void press(TrayMouseEvent e) { Q_EMIT mouseEvent(e); }
    void click(const QString &key) { Q_EMIT menuItemClicked(key); }
};

// Real window control whose initialisation the platform refuses.
class RefusingWindowControl final : public WindowControl {
public:
    // The other calls are forwarded to this real control, so showing, hiding and closing still act
    // on the attached window.
    QtWindowControl inner;
    QCoro::Task<> ensureInitialized() override {
        throw std::runtime_error("window manager unavailable");
        // Never reached, but it makes the function a coroutine: the error is then delivered
        // through the task instead of being thrown at the caller directly.
        co_return;
    }
    QCoro::Task<> setPreventClose(bool p) override { return inner.setPreventClose(p); }
    QCoro::Task<bool> isPreventClose() override { return inner.isPreventClose(); }
    QCoro::Task<> show() override { return inner.show(); }
    QCoro::Task<> hide() override { return inner.hide(); }
    QCoro::Task<> focus() override { return inner.focus(); }
    QCoro::Task<> minimize() override { return inner.minimize(); }
    QCoro::Task<bool> isVisible() override { return inner.isVisible(); }
    QCoro::Task<> close() override { return inner.close(); }
    void attachWindow(QWindow *w) override { inner.attachWindow(w); }
};

struct Shown {
    QWindow window;
    Shown() {
        window.resize(320, 240);
        window.show();
    }
    // The states are combined flags, so the bit is tested instead of comparing the whole value.
    bool minimised() const { return window.windowStates() & Qt::WindowMinimized; }
};

const QString kReady = QStringLiteral("[INFO] [Tray] System tray ready");

} // namespace

TEST(SystemTrayServiceTest, WithoutTrayLogsFirstLineAndCloseMinimises) {
    // An empty `failure` lets setIcon succeed. `available` and `failure` only configure the
    // recorder, so they have no effect in the row that uses the real icon.
    struct Case { const char *name; bool realTray; bool available; QString failure; QString expectedReason; };
    const Case cases[] = {
        // The offscreen platform offers no tray: the real icon reports it.
        {"real tray icon", true, true, {}, QStringLiteral("No system tray is available on this desktop")},
        // Known before any icon is made: none is asked for.
        {"no tray", false, false, {}, QStringLiteral("No system tray is available on this desktop")},
        {"multi-line error", false, true, QStringLiteral("Icon file not found: assets/tray_icon.ico\nat line 2\nat line 3"),
         QStringLiteral("Icon file not found: assets/tray_icon.ico")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs;
        Shown shown;
        QtWindowControl window;
        window.attachWindow(&shown.window);
        // Both icons exist in each round, which lets the checks on the recorder below hold for the
        // real icon's row too: there it is simply never touched.
        QtTrayIcon realTray;
        RecordingTrayIcon fakeTray;
        fakeTray.available = c.available;
        fakeTray.failure = c.failure;
        // The two classes are siblings with no common type the conditional operator could find, so
        // one side is cast to the base explicitly.
        TrayIcon &tray = c.realTray ? static_cast<TrayIcon &>(realTray) : fakeTray;
        SystemTrayService service(window, tray);
        test::await(service.initialize());

        EXPECT_TRUE(service.windowReady());
        EXPECT_FALSE(service.trayReady());
        // Nothing was stored, either because no icon was asked for or because setIcon threw first.
        // The menu stays empty too, so it is not set up after a failed icon.
        EXPECT_TRUE(fakeTray.iconPath.isEmpty());
        EXPECT_TRUE(fakeTray.menu.isEmpty());
        // In the last row the error has three lines, and only the first may reach the log.
        EXPECT_EQ(logs.lines(), QStringList{QStringLiteral("[WARN] [Tray] Tray icon not available (") + c.expectedReason +
                                            QStringLiteral("). Hide-on-close still works. Drop assets/tray_icon.ico "
                                                           "to enable the tray.")});

        // The close button only minimises; the window stays open.
        EXPECT_FALSE(shown.window.close());
        ASSERT_TRUE(test::spinUntil([&] { return shown.minimised(); }));
        EXPECT_TRUE(shown.window.isVisible());
        // A window that was really closed would have lost its platform window.
        EXPECT_TRUE(shown.window.handle() != nullptr);
        EXPECT_EQ(logs.lines().size(), 1);
    }
}

TEST(SystemTrayServiceTest, TrayHidesOnCloseTogglesOnLeftPressAndRunsTheMenu) {
    test::LogCapture logs;
    Shown shown;
    QtWindowControl window;
    window.attachWindow(&shown.window);
    RecordingTrayIcon tray;
    SystemTrayService service(window, tray);
    test::await(service.initialize());

    EXPECT_TRUE(service.windowReady());
    EXPECT_TRUE(service.trayReady());
    EXPECT_EQ(logs.lines(), QStringList{kReady});
    EXPECT_EQ(tray.iconPath, "assets/tray_icon.ico");
    EXPECT_EQ(tray.toolTip, "Corvanell AI");
    // The size is asserted, not just expected, because the entries are indexed next.
    ASSERT_EQ(tray.menu.size(), 4);
    EXPECT_EQ(tray.menu[0].key, "show");
    EXPECT_EQ(tray.menu[0].label, "Show Corvanell");
    EXPECT_EQ(tray.menu[1].key, "hide");
    EXPECT_EQ(tray.menu[1].label, "Hide to tray");
    EXPECT_TRUE(tray.menu[2].separator);
    EXPECT_EQ(tray.menu[3].key, "quit");
    EXPECT_EQ(tray.menu[3].label, "Quit");

    // Close hides to the tray.
    EXPECT_FALSE(shown.window.close());
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));
    // With a tray the window is hidden and not minimised, unlike the case without one.
    EXPECT_FALSE(shown.minimised());

    // A left press shows, the next hides; releases and right presses do nothing.
    tray.press(TrayMouseEvent::leftPressed);
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.isVisible(); }));
    for (auto e : {TrayMouseEvent::leftReleased, TrayMouseEvent::rightPressed, TrayMouseEvent::rightReleased}) {
        tray.press(e);
    }
    // There is no change to wait for, so pending events are run first; a wrongly triggered hide
    // would have taken effect by the check below.
    test::drainEvents();
    EXPECT_TRUE(shown.window.isVisible());
    tray.press(TrayMouseEvent::leftPressed);
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));

    // Menu entries by key; an unknown key does nothing.
    tray.click("show");
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.isVisible(); }));
    tray.click("elsewhere");
    test::drainEvents();
    EXPECT_TRUE(shown.window.isVisible());
    tray.click("hide");
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));

    // Dispose releases the icon and stops listening.
    test::await(service.dispose());
    EXPECT_EQ(tray.destroyed, 1);
    EXPECT_FALSE(service.trayReady());
    EXPECT_FALSE(service.windowReady());
    // The window is hidden at this point, so a service that still listened would show it on this
    // press.
    tray.press(TrayMouseEvent::leftPressed);
    test::drainEvents();
    EXPECT_FALSE(shown.window.isVisible());
    EXPECT_EQ(logs.lines(), QStringList{kReady});
}

TEST(SystemTrayServiceTest, FailedWindowControlLeavesCloseAloneButKeepsTheTray) {
    test::LogCapture logs;
    Shown shown;
    RefusingWindowControl window;
    // This goes to the inner control, which therefore knows the window even though initialisation
    // is going to fail.
    window.attachWindow(&shown.window);
    RecordingTrayIcon tray;
    SystemTrayService service(window, tray);
    test::await(service.initialize());

    EXPECT_FALSE(service.windowReady());
    EXPECT_TRUE(service.trayReady());
    // Both outcomes are logged in the order of the steps: the window control's error first, then
    // the tray's success, so the failure does not stop the initialisation.
    ASSERT_EQ(logs.entries().size(), 2u);
    EXPECT_EQ(logs.entries()[0].line, "[ERROR] [Tray] Window control initialisation failed");
    EXPECT_EQ(logs.entries()[0].error, "window manager unavailable");
    EXPECT_EQ(logs.entries()[1].line, kReady);

    tray.click("hide");
    ASSERT_TRUE(test::spinUntil([&] { return !shown.window.isVisible(); }));
    tray.click("show");
    ASSERT_TRUE(test::spinUntil([&] { return shown.window.isVisible(); }));

    // Interception is off, so the close button really closes the window.
    EXPECT_TRUE(shown.window.close());
    EXPECT_FALSE(shown.window.isVisible());
    // The close took full effect: the platform window is gone, where an intercepted close would
    // have kept it.
    EXPECT_EQ(shown.window.handle(), nullptr);
}

TEST(SystemTrayServiceTest, QuitEndsTheProcessThoughCloseOnlyHides) {
    // The same test body plays both roles. The variable is empty in the parent, and in the child
    // it names the way to quit.
    const QByteArray mode = qgetenv("CORVANELL_TRAY_QUIT_CHILD");
    if (!mode.isEmpty()) {
        // The child: a tray application whose close button hides the window;
        // "Quit", and the application being asked to quit (by a quit() call
        // or the desktop session ending), must end its event loop.
        Shown shown;
        QtWindowControl window;
        window.attachWindow(&shown.window);
        RecordingTrayIcon tray;
        SystemTrayService service(window, tray);
        test::await(service.initialize());
        shown.window.close();
        if (shown.window.isVisible()) {
            std::cout << "close did not hide" << std::endl;
            std::exit(2);
        }
        // A quit before exec() has started would be lost, so it is queued to run as soon as the
        // loop is up.
        QTimer::singleShot(0, &tray, [&] {
            if (mode == "menu") tray.click("quit");
            if (mode == "application") QCoreApplication::quit();
            if (mode == "session") {
                QEvent quit(QEvent::Quit);
                // sendEvent delivers the event before it returns, so an event on the stack is
                // enough.
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            }
        });
        // A bound so that a broken quit fails instead of hanging.
        QTimer::singleShot(20000, [] { std::exit(3); });
        QCoreApplication::exec();
        std::cout << "event loop ended" << std::endl;
        // Leaves here so that the child never reaches the parent's part below and starts children
        // of its own.
        std::exit(0);
    }
    for (const char *how : {"menu", "application", "session"}) {
        SCOPED_TRACE(how);
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANELL_TRAY_QUIT_CHILD", how);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // The filter limits the child to this one test, which leads it straight into the branch
        // above.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SystemTrayServiceTest.QuitEndsTheProcessThoughCloseOnlyHides"});
        // Longer than the child's own bound of 20 seconds, so a quit that never comes shows up as
        // exit code 3 and not as a timeout here.
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 alone would not do, as a filter that matches no test can also end that way;
        // the printed line proves that exec() returned.
        EXPECT_TRUE(output.contains("event loop ended"));
    }
}

} // namespace system_tray_service_test
