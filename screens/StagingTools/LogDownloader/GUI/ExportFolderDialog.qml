import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import ostrel.Controls as Ost
import ostrel.Util

// Where exported MAT-files go. The folder shown is the one chosen, unless the user
// clicked one of its sub-folders; a double click enters a sub-folder. An empty folder
// is as good as any, and the line above the buttons says where the files will land.
Ost.Dialog {
    id: dialog

    // The log to export, or every selected one in batch mode.
    property var entry: null
    property bool batch: false
    // Where the dialog opens.
    property url startFolder
    // The folder shown, and the sub-folder of it the user clicked (empty when none).
    property url currentFolder
    property url selectedFolder
    readonly property url chosenFolder: selectedFolder.toString() !== "" ? selectedFolder : currentFolder
    readonly property alias folders: folderList
    readonly property alias exportButton: exportButton

    function pathOf(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) || "/" : text
    }

    parent: QQC.Overlay.overlay
    anchors.centerIn: QQC.Overlay.overlay
    width: Math.min(720, parent ? parent.width - 40 : 720)
    height: Math.min(560, parent ? parent.height - 40 : 560)
    horizontalPadding: 24
    // The title bar and the buttons have their own room.
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 16

    title: qsTr("Choose output location")

    // It opens where it was left, until an export gives it a new start; never in a
    // folder that is gone since.
    Component.onCompleted: currentFolder = startFolder
    onStartFolderChanged: currentFolder = startFolder
    onAboutToShow: {
        currentFolder = TypedLocation.folderToOpen(currentFolder)
        selectedFolder = ""
    }
    onCurrentFolderChanged: selectedFolder = ""

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            QQC.Button {
                id: upButton
                objectName: "upButton"
                text: qsTr("Up")
                flat: true
                readonly property var above: TypedLocation.foldersAbove(dialog.currentFolder)
                enabled: above.length > 0
                onClicked: dialog.currentFolder = above[above.length - 1].url
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: ShownText.visible(dialog.pathOf(dialog.currentFolder))
                elide: Text.ElideLeft
                font.pixelSize: 14
                font.family: "Poppins SemiBold"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            border.color: "#CCCCCC"
            radius: 4

            ListView {
                id: folderList
                // No highlight is drawn, so none follows the current row: it would slide past
                // every row put in before that row, and the window would draw each step.
                highlightFollowsCurrentItem: false
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                QQC.ScrollBar.vertical: QQC.ScrollBar {}

                // Folders only (no file name is taken), read away from the window: the
                // rows of a folder left go at once.
                model: FolderListing {
                    id: folderModel
                    folder: dialog.currentFolder
                    nameFilters: []
                }

                delegate: Rectangle {
                    id: folderRow
                    required property string fileName
                    required property url fileUrl
                    readonly property bool chosen: dialog.selectedFolder.toString() === fileUrl.toString()
                    width: ListView.view.width
                    height: 34
                    color: chosen ? "#9FD8CD" : (rowMouse.containsMouse ? "#E6E6E6" : "transparent")

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        width: parent.width - 24
                        textFormat: Text.PlainText
                        text: ShownText.visible(folderRow.fileName)
                        elide: Text.ElideRight
                        font.pixelSize: 14
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        // A second click on the chosen folder takes the choice back to
                        // the folder shown.
                        onClicked: dialog.selectedFolder = folderRow.chosen ? "" : folderRow.fileUrl
                        onDoubleClicked: dialog.currentFolder = folderRow.fileUrl
                    }
                }

                Text {
                    anchors.centerIn: parent
                    width: parent.width - 40
                    visible: folderList.count === 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: "#707070"
                    font.pixelSize: 14
                    text: folderModel.listing ? qsTr("Listing this folder\u2026")
                                              : folderModel.problem || qsTr("No folders in here.")
                }
            }
        }

        Text {
            id: chosenLine
            objectName: "chosenFolderLine"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTr("Exports into %1").arg(ShownText.visible(dialog.pathOf(dialog.chosenFolder)))
            elide: Text.ElideMiddle
            font.pixelSize: 14
        }
    }

    footer: Ost.DialogButtonBox {
        verticalPadding: 12
        Ost.DialogButton {
            id: exportButton
            text: qsTr("Export")
            implicitWidth: 160
            implicitHeight: 44
            enabled: dialog.chosenFolder.toString() !== ""
            Ost.DialogButtonBox.buttonRole: Ost.DialogButtonBox.AcceptRole
        }
        Ost.DialogButton {
            text: qsTr("Cancel")
            implicitWidth: 160
            implicitHeight: 44
            Ost.DialogButtonBox.buttonRole: Ost.DialogButtonBox.RejectRole
        }
    }
}
