/*
 * Builds a window from QML held in a string, shows it and suspends until it is hidden. Engine,
 * component and window live in the coroutine's frame, so they last through the wait and are
 * destroyed in reverse order, the window before its engine. If no window can be made, the text
 * goes to stderr and the coroutine completes without waiting.
 */
#include "app/fatal_dialog.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <iostream>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace corvanell {

namespace {
// Plain Qt Quick items only: it must show even when the app's own module or
// its styles are what failed.
const char kDialog[] = R"(
import QtQuick
import QtQuick.Window
Window {
    id: dialog
    required property string message
    width: 460
    height: Math.min(600, body.implicitHeight + 96)
    minimumWidth: 320
    minimumHeight: 140
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: "#ffffff"
    Text {
        id: body
        objectName: "message"
        x: 20; y: 20
        width: dialog.width - 40
        text: dialog.message
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: "#212529"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle {
        id: ok
        objectName: "okButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 88; height: 34
        radius: 6
        color: okArea.pressed ? "#5a4bd1" : "#6C5CE7"
        activeFocusOnTab: true
        focus: true
        Accessible.role: Accessible.Button
        Accessible.name: "OK"
        Accessible.onPressAction: dialog.close()
        Keys.onReturnPressed: dialog.close()
        Keys.onEnterPressed: dialog.close()
        Keys.onEscapePressed: dialog.close()
        Text { anchors.centerIn: parent; text: "OK"; color: "#ffffff"; font.pixelSize: 14 }
        MouseArea { id: okArea; anchors.fill: parent; onClicked: dialog.close() }
    }
}
)";
} // namespace

QCoro::Task<> showFatalDialog(QString title, QString text) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The QML comes from the string; the URL only names it in error messages and resolves relative
    // addresses.
    component.setData(kDialog, QUrl(QStringLiteral("qrc:/corvanell/fatal_dialog.qml")));
    // `message` is a required property, so it has to be given at creation; without it the window
    // would not be created.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("message"), text}}));
    // Null both when creation failed and when the root is not a window.
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        std::cerr << text.toStdString() << std::endl;
        co_return;
    }
    window->setTitle(title);
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    // Closing the last window would otherwise end the event loop before the caller can set its
    // exit code. The earlier setting is put back after the wait.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Must come before the loop, which would end at once on a window not yet visible.
    window->show();
    while (window->isVisible()) co_await qCoro(window, &QWindow::visibleChanged);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
}

} // namespace corvanell
