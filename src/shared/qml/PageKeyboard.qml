import QtQuick
import QtQuick.Controls

// Gives a field of `page` the keyboard back when an answer arrives, only
// while the user is still on the page: not once they have moved to another
// page (this one may still be sliding out, or lie under a pushed page) or
// into a field or sheet outside it.
QtObject {
    required property Item page

    function giveBackTo(field) {
        const shown = page.visible && (!page.StackView.view || page.StackView.status === StackView.Active)
        if (shown && (page.activeFocus || !page.Window.activeFocusItem))
            field.forceActiveFocus()
    }
}
