import QtQuick
import QtTest
import Corvanell.shared.qml

// Every route of the C++ table loads its screen (or the placeholder) with no
// QML warning or error.
TestCase {
    id: tc
    name: "Routes"
    width: 800
    height: 600
    visible: true
    when: windowShown

    function init() {
        failOnWarning(/.*/)
    }

    function test_every_route_loads_its_screen_data() {
        return App.routes.map(r => ({ tag: r.path, route: r }))
    }
    function test_every_route_loads_its_screen(data) {
        const route = data.route
        verify(String(route.componentUrl).startsWith("qrc:/qt/qml/Corvanell/"), route.componentUrl)
        const component = Qt.createComponent(route.componentUrl)
        compare(component.status, Component.Ready, component.errorString())
        const screen = createTemporaryObject(component, tc, route.properties)
        verify(screen !== null, route.screen)
        screen.width = tc.width
        screen.height = tc.height
        waitForRendering(screen)
    }

    function test_every_drawer_row_and_tab_has_a_route() {
        const paths = App.routes.map(r => r.path)
        for (const row of App.drawerRows.concat(App.tabs)) {
            const path = row.location.split("?")[0]
            verify(paths.indexOf(path) >= 0, row.location)
        }
    }
}
