#include "app/fatal_dialog.h"
#include "support/async.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvanell;

// The start-up failure's message window: it shows the text under the title
// and returns once its "OK" button is clicked.
TEST(FatalDialogTest, ShowsTheTextAndReturnsOnOk) {
    QString title, text, buttonName;
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        QQuickWindow *window = nullptr;
        const bool shown = test::spinUntil([&] {
            for (auto *w : QGuiApplication::topLevelWindows()) {
                auto *quick = qobject_cast<QQuickWindow *>(w);
                if (quick && quick->isExposed()) window = quick;
            }
            return window != nullptr;
        });
        if (!shown) return;
        title = window->title();
        auto *message = window->findChild<QQuickItem *>(QStringLiteral("message"));
        auto *ok = window->findChild<QQuickItem *>(QStringLiteral("okButton"));
        if (!message || !ok) return;
        text = message->property("text").toString();
        const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        clicked = true;
    });
    // Should the click never come, the window is closed so that the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (auto *w : QGuiApplication::topLevelWindows()) w->close();
    });
    guard.start(20000);
    showFatalDialog(QStringLiteral("Corvanell AI"),
                    QStringLiteral("Corvanell could not start: the scheduler could not start.\n\nschedules unreadable"));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(title, QStringLiteral("Corvanell AI"));
    EXPECT_EQ(text, QStringLiteral("Corvanell could not start: the scheduler could not start.\n\nschedules unreadable"));
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty() ||
                !QGuiApplication::topLevelWindows().constFirst()->isVisible());
}
