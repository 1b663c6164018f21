import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Controls as C
import ostrel.Branding
import ostrel.Controls
import ostrel.RobotCommunication

// The robot discovery screen: the robots that multicast DNS finds on the local
// networks, one row each, and an SSH console to a robot under a user name typed in
// the connect dialog.
//
// The file's components are not declared bound to it: Qt 6.4's Loader, which makes the
// table's header, refuses bound components. The rows still reach the dialog by its id.
Item {
    id: screen

    // The source of the rows; each screen finds robots with a manager of its own
    // unless its host gives it another.
    property NetworkDeviceManager networkDeviceManager: NetworkDeviceManager {}
    readonly property alias table: table
    readonly property alias connectDialog: connectDialog

    // The look of the program's other lists: Poppins, sized by the window's scale.
    readonly property real scale: typeof uScale !== "undefined" ? uScale : 1
    readonly property font headerFont: Qt.font({ family: "Poppins", weight: Font.ExtraLight,
                                                 pixelSize: Math.max(11, 14 * scale) })
    readonly property font cellFont: Qt.font({ family: "Poppins", pixelSize: Math.max(11, 12 * scale) })

    // A read-only text cell drawn as the module's table text field draws one, without
    // the floating placeholder a field for typing carries: a burst of robots creates
    // many rows at once.
    component ReadOnlyTextCell: T.TextField {
        required property real columnWidth
        readonly property real marginsCorrection: Layout.fillWidth ? 0 : Layout.margins * 2

        Layout.preferredWidth: columnWidth - marginsCorrection
        Layout.preferredHeight: parent ? parent.height * 0.9 : 0
        Layout.margins: parent ? parent.height * 0.05 : 0

        readOnly: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        color: OstrelColors.textFieldForeground
        selectionColor: OstrelColors.selectionColor
        selectedTextColor: OstrelColors.selectedTextColor
        font: screen.cellFont
        cursorDelegate: Component {
            CursorDelegate {}
        }

        background: Rectangle {
            color: OstrelColors.textFieldBackground
            radius: height / 2
        }
    }

    Table {
        id: table

        anchors.fill: parent
        anchors.margins: 10
        anchors.bottomMargin: leftOutNote.visible ? leftOutNote.height + 20 : 10
        Accessible.name: "Robot discovery table"
        // The manager is a list model: a robot that comes or goes is a row inserted or
        // removed, and the row of one that left serves the next.
        model: screen.networkDeviceManager
        listView.reuseItems: true
        // Rows only for the robots on screen: under a burst the rows below would be
        // made anew with every frame.
        listView.cacheBuffer: 0

        header: HeaderContainer {
            HeaderColumn { text: "Actionbar"; font: screen.headerFont; Layout.preferredWidth: 100 }
            HeaderColumn { text: "Hostname"; font: screen.headerFont; Layout.preferredWidth: 300; Layout.fillWidth: true }
            HeaderColumn { text: "Serial ID"; font: screen.headerFont; Layout.preferredWidth: 125 }
            HeaderColumn { text: "Device type"; font: screen.headerFont; Layout.preferredWidth: 125 }
            HeaderColumn { text: "IPv4"; font: screen.headerFont; Layout.preferredWidth: 200; Layout.fillWidth: true }
            HeaderColumn { text: "IPv6"; font: screen.headerFont; Layout.preferredWidth: 300; Layout.fillWidth: true }
        }

        row: TableRow {
            id: robotRow

            required property NetworkDevice modelData

            Accessible.name: "Discovered robot row"
            width: ListView.view ? ListView.view.width : implicitWidth
            selectable: false
            markCurrent: false

            // The cells are made a few rows at a time between frames: a burst of robots
            // fills the whole screen with new rows at once, and the rows' controls take
            // long to make. A row that serves the next robot keeps its cells.
            Loader {
                objectName: "cellsLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                asynchronous: true
                sourceComponent: RowLayout {
                    spacing: 0

                    TableColumn {
                        columnWidth: 100

                        TableActionButton {
                            id: sshButton

                            objectName: "sshButton"
                            anchors.centerIn: parent
                            height: parent.height * 0.9
                            width: height
                            Accessible.name: "SSH"
                            text: "terminal"
                            font.family: "Material Symbols Rounded"
                            font.pixelSize: sshButton.height * 0.9
                            onClicked: {
                                connectDialog.device = robotRow.modelData
                                connectDialog.message = ""
                                connectDialog.open()
                            }
                        }
                    }
                    ReadOnlyTextCell {
                        columnWidth: 300
                        Layout.fillWidth: true
                        objectName: "hostnameCell"
                        Accessible.name: "Hostname"
                        horizontalAlignment: TextInput.AlignLeft
                        text: robotRow.modelData?.servicename ?? ""
                    }
                    TableTextEntry {
                        id: serialCell

                        columnWidth: 125
                        objectName: "serialCell"
                        Accessible.name: "Serial ID"
                        text: robotRow.modelData?.serial ?? ""

                        font: screen.cellFont

                        HoverHandler { id: serialHover }
                        ToolTip {
                            objectName: "serialToolTip"
                            visible: serialHover.hovered && text !== ""
                            text: serialCell.text
                            delay: 1000
                            font: screen.cellFont
                        }
                    }
                    TableTextEntry {
                        id: typeCell

                        columnWidth: 125
                        objectName: "typeCell"
                        Accessible.name: "Device type"
                        text: robotRow.modelData?.devicetype ?? ""

                        font: screen.cellFont

                        HoverHandler { id: typeHover }
                        ToolTip {
                            objectName: "typeToolTip"
                            visible: typeHover.hovered && text !== ""
                            text: typeCell.text
                            delay: 1000
                            font: screen.cellFont
                        }
                    }
                    ReadOnlyTextCell {
                        columnWidth: 200
                        Layout.fillWidth: true
                        objectName: "ipv4Cell"
                        Accessible.name: "IPv4"
                        horizontalAlignment: TextInput.AlignHCenter
                        text: robotRow.modelData?.addressv4 ?? ""
                    }
                    ReadOnlyTextCell {
                        columnWidth: 300
                        Layout.fillWidth: true
                        objectName: "ipv6Cell"
                        Accessible.name: "IPv6"
                        horizontalAlignment: TextInput.AlignHCenter
                        text: robotRow.modelData?.addressv6 ?? ""
                    }
                }
            }
        }
    }

    // Nothing found yet: what the screen is doing, and what to do.
    Text {
        objectName: "emptyState"
        anchors.centerIn: table
        width: Math.min(table.width - 80, 900 * screen.scale)
        visible: table.listView.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Looking for robots on the local networks. A robot appears here once it answers; "
              + "check that it is switched on and on the same network as this computer."
        font.family: "Poppins"
        font.pixelSize: Math.max(13, 20 * screen.scale)
        color: "#4D5359"
    }

    // Discovery's list is full: robots in reach are being left out.
    Text {
        id: leftOutNote

        objectName: "leftOutNote"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        visible: screen.networkDeviceManager.robotsLeftOut
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: "The list is full: robots that answer beyond the ones listed are left out until a listed robot "
              + "leaves the network."
        font.family: "Poppins"
        font.pixelSize: Math.max(12, 14 * screen.scale)
        color: "#D0021B"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Dialog {
        id: connectDialog

        // The robot the console opens to; null once the manager has let it go.
        property NetworkDevice device: null
        readonly property alias usernameField: usernameField

        anchors.centerIn: T.Overlay.overlay
        modal: true
        // The title strip carries the accessible name (a popup is no item).
        title: "Connect SSH"
        standardButtons: T.Dialog.Ok | T.Dialog.Cancel

        // Why Connect started nothing; shown until the user changes the name,
        // connects or leaves.
        property string message: ""

        contentItem: Item {
            implicitWidth: usernameField.width
            implicitHeight: usernameField.height + (messageText.visible ? messageText.height + 12 : 0)

            TextField {
                id: usernameField

                objectName: "usernameField"
                width: 400
                placeholderText: "Username"
                Accessible.name: "Username"
                onTextEdited: connectDialog.message = ""
            }

            Text {
                id: messageText

                objectName: "connectMessage"
                anchors.top: usernameField.bottom
                anchors.topMargin: 12
                width: usernameField.width
                visible: text !== ""
                textFormat: Text.PlainText
                text: connectDialog.message
                wrapMode: Text.Wrap
                font.family: "Poppins"
                font.pixelSize: Math.max(12, 13 * screen.scale)
                color: "#D0021B"
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }

        onAccepted: {
            const reason = device ? device.launchSSH(usernameField.text)
                                  : "This robot has left the network; it can no longer be reached."
            message = reason
            // Accepting closes the dialog before this runs: when nothing started it
            // opens again, once the closing is done, with the reason.
            if (reason !== "")
                Qt.callLater(connectDialog.open)
        }
        onRejected: message = ""

        Component.onCompleted: standardButton(T.Dialog.Ok).text = "Connect"
    }
}
