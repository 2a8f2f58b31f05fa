#include "app/fatal_dialog.h"
#include "support/async.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace fatal_dialog_test {

using namespace corvanell;

// The start-up failure's message window: it shows the text under the title
// and completes once its "OK" button is clicked, without ending the event
// loop as the last window goes (start-up ends it, with its exit code).
TEST(FatalDialogTest, ShowsTheTextAndCompletesOnOk) {
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    QCoro::Task<> dialog = showFatalDialog(
        QStringLiteral("Corvanell AI"),
        QStringLiteral("Corvanell could not start: the scheduler could not start.\n\nschedules unreadable"));
    QQuickWindow *window = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        for (auto *w : QGuiApplication::topLevelWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (quick && quick->isExposed()) window = quick;
        }
        return window != nullptr;
    }));
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(window->title(), QStringLiteral("Corvanell AI"));
    auto *message = window->findChild<QQuickItem *>(QStringLiteral("message"));
    auto *ok = window->findChild<QQuickItem *>(QStringLiteral("okButton"));
    ASSERT_TRUE(message && ok);
    EXPECT_EQ(message->property("text").toString(),
              QStringLiteral("Corvanell could not start: the scheduler could not start.\n\nschedules unreadable"));
    EXPECT_FALSE(dialog.isReady());
    const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    test::await(std::move(dialog));
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty() ||
                !QGuiApplication::topLevelWindows().constFirst()->isVisible());
}

} // namespace fatal_dialog_test
