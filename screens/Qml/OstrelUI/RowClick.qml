import QtQuick

// Makes a button of a list row act on its row alone. A list moves under a resting
// pointer when a row comes or goes: the second click of a double click then lands on
// the row that took the first one's place, and a row whose delegate is taken up for
// another row shows that row when the click ends. A click here acts only on the row
// that its press found, and the second press of a double click acts on nothing.
QtObject {
    id: guard

    // The row's button.
    required property MouseArea button
    // What the row shows now.
    required property var rowObject
    // A click for the row that the press found.
    signal clicked(var rowObject)

    property var pressedRow: null

    property Connections presses: Connections {
        target: guard.button
        function onPressed() {
            guard.pressedRow = guard.rowObject
        }
        function onCanceled() {
            guard.pressedRow = null
        }
        function onClicked() {
            const pressed = guard.pressedRow
            guard.pressedRow = null
            if (pressed !== null && pressed !== undefined && pressed === guard.rowObject)
                guard.clicked(pressed)
        }
        // Being connected, it keeps the button from clicking at the end of a double
        // click.
        function onDoubleClicked() {
            guard.pressedRow = null
        }
    }
}
