#pragma once

#include <iterator>
#include <string_view>

namespace corvanell {

// The start-up plan: every step from main to the first frame, in the order
// it runs, with the thread it runs on. main.cpp runs the steps before the
// event loop; Startup::bootstrap (startup.cpp) the rest, one after another
// on the UI thread. The names are the ones the start-up timeline marks
// (markStartup; CORVANELL_STARTUP_TIMELINE), and a test checks that a
// start-up marks them in this order. A step added to start-up is added here,
// where it runs.
//
// Work is moved off the UI thread only with runInBackground /
// startInBackground (core/utils/background.h); what runs elsewhere is
// listed beside the step that starts it.
enum class StartupThread {
    ui,         // the application's thread
    qmlLoader,  // Qt's QML loader thread: the root view compiles there
    pool,       // the shared thread pool
};

struct StartupStep {
    std::string_view name;  // as marked on the timeline
    StartupThread thread;
    std::string_view what;
};

inline constexpr StartupStep kStartupPlan[] = {
    {"main", StartupThread::ui,
     "main starts. Fontconfig reads its configuration on the pool meanwhile (the brand faces' check needs it)"},
    {"application", StartupThread::ui, "the application object; the one supported locale"},
    {"root-view-compiling", StartupThread::qmlLoader,
     "the root view starts compiling on the QML loader thread, while the steps below run. Then: the "
     "single-instance claim (a second process hands its link over and ends); the stored session's "
     "keyring read started (the keyring module loaded on the pool, unless the session marker says none "
     "is stored); the desktop's colour scheme asked on the pool. The event loop starts and runs "
     "Startup::bootstrap"},
    {"backend-client", StartupThread::ui,
     "the container and the hosted-backend client, which takes the stored session's early read"},
    {"preferences", StartupThread::ui, "the preferences store; then the first page starts compiling too"},
    {"chat-database", StartupThread::ui, "the chat database (its search index is built on the pool later)"},
    {"scheduler", StartupThread::ui, "the scheduler; then MCP servers load, not awaited"},
    {"tray", StartupThread::ui, "the tray icon"},
    {"fonts", StartupThread::ui, "the brand faces the system lacks are registered"},
    {"root-view-compiled", StartupThread::ui, "waits for the root view and first page to finish compiling"},
    {"root-view-shown", StartupThread::ui,
     "the start-up migrations start (not awaited), the root view is created and shown"},
    {"first-frame", StartupThread::ui, "the window's first frame is out"},
};

// The position of `step` in the plan; -1 when it is not a step of it.
constexpr int startupStepIndex(std::string_view step) {
    for (int i = 0; i < int(std::size(kStartupPlan)); ++i)
        if (kStartupPlan[i].name == step) return i;
    return -1;
}

} // namespace corvanell
