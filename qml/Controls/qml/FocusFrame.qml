import QtQuick
import ostrel.Branding

// Where the keyboard is: a ring around a control that holds the focus from the
// keyboard (Tab, or a dialog giving its safe button the focus as it opens). A control
// places it over its background; a negative inset draws it around the control.
Rectangle {
    objectName: "focusFrame"

    // The control whose focus it shows.
    property Item target: parent
    // How far inside the parent's edges the ring lies.
    property real inset: 2

    anchors.fill: parent
    anchors.margins: inset
    visible: !!target && target.visualFocus === true
    color: "transparent"
    border.width: 2
    border.color: OstrelColors.selectionColor
    radius: 4
    z: 1
}
