import QtQuick
import QtTest

TestCase {
    name: "Smoke"
    function test_module_loads() {
        var c = Qt.createComponent("qrc:/qt/qml/Corvanell/app/qml/Main.qml")
        compare(c.status, Component.Ready, c.errorString())
    }
}
