import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import ostrel.Controls as Ost
import ostrel.Util
import ostrel.Branding

// Chooses files to open. It shows one folder: a click chooses a file (with multiple,
// each click adds or takes back one), a double click enters a folder or opens a file.
// Each folder above it is a button of the path above the list.
// A name or folder typed in the line below the list (Ctrl+L goes there) is taken
// relative to the folder shown, "~" as the home folder and ".." as the shown folder's
// parent, a "file:" URL as the path it spells: a folder is entered, a file is opened.
// A bare name opens only a file the list shows; a path typed whole opens what it
// names. The dialog never starts in a folder that is gone.
Ost.Dialog {
    id: dialog

    property string acceptLabel: qsTr("Open")
    // Each "Label (*.a *.b)"; the first is used until the user picks another.
    property var nameFilters: []
    property bool multiple: false
    // Where it opens: a remembered folder while it is there, else the home folder.
    property url startFolder
    property url currentFolder
    // The chosen files, as URL texts, in the order chosen.
    property var selectedFiles: []
    readonly property url selectedFile: selectedFiles.length > 0 ? selectedFiles[0] : ""
    // Why the typed text was not taken; empty when it was.
    property string typedRefusal: ""

    readonly property alias files: fileList
    readonly property alias locationField: locationField
    readonly property alias acceptButton: acceptButton

    function pathOf(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) || "/" : text
    }
    function patternsOf(filter) {
        const found = /\(([^)]*)\)/.exec(filter || "")
        const patterns = found ? found[1].trim().split(/\s+/).filter(p => p !== "") : []
        return patterns.length > 0 ? patterns : ["*"]
    }
    function isChosen(url) {
        return selectedFiles.indexOf(url.toString()) >= 0
    }
    function choose(url) {
        const text = url.toString()
        if (!multiple) {
            selectedFiles = [text]
            return
        }
        selectedFiles = isChosen(text) ? selectedFiles.filter(f => f !== text) : selectedFiles.concat([text])
    }
    // A folder is entered, a file is opened, anything else is said in the dialog.
    function takeTyped() {
        const text = locationField.text
        if (text === "") {
            if (selectedFiles.length > 0)
                accept()
            return
        }
        const named = TypedLocation.resolve(currentFolder, text)
        if (named.refusal !== "") {
            typedRefusal = named.refusal
        } else if (named.folder) {
            currentFolder = named.url
            locationField.clear()
        } else if (named.file && !named.typedWhole
                   && !TypedLocation.isListed(named.url, patternsOf(nameFilters[filterBox.currentIndex]))) {
            // A bare name opens only what the list shows; a hidden or filtered-out file
            // is opened by its whole path.
            typedRefusal = qsTr("%1 is not among the files shown here; type its whole path to open it.").arg(ShownText.visible(pathOf(named.url)))
        } else if (named.file) {
            const url = named.url.toString()
            const folder = url.substring(0, url.lastIndexOf("/"))
            currentFolder = folder === "file://" ? "file:///" : folder
            selectedFiles = [url]
            locationField.clear()
            accept()
        } else {
            typedRefusal = qsTr("There is no file or folder %1.").arg(ShownText.visible(pathOf(named.url)))
        }
    }

    parent: QQC.Overlay.overlay
    anchors.centerIn: QQC.Overlay.overlay
    width: Math.min(720, parent ? parent.width - 40 : 720)
    height: Math.min(560, parent ? parent.height - 40 : 560)
    horizontalPadding: 24
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 16

    onAboutToShow: {
        const folder = TypedLocation.folderToOpen(startFolder)
        // The folder shown last time may have changed unseen (gone and made again).
        if (folder.toString() === currentFolder.toString())
            folderModel.refresh()
        currentFolder = folder
        selectedFiles = []
        locationField.clear()
        typedRefusal = ""
    }
    // A name can be typed at once; nothing is opened before Return.
    onOpened: locationField.forceActiveFocus()
    onCurrentFolderChanged: selectedFiles = []

    Shortcut {
        sequence: "Ctrl+L"
        enabled: dialog.visible
        onActivated: {
            locationField.forceActiveFocus()
            locationField.selectAll()
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        // The folders above the one shown, outermost first, then the folder shown. A long
        // path keeps the nearest folders; "…" enters the nearest of those left out.
        Item {
            id: parentFolders
            objectName: "parentFolders"
            Layout.fillWidth: true
            implicitHeight: 40

            readonly property var folders: TypedLocation.foldersAbove(dialog.currentFolder)
            readonly property real spacing: 2
            // Each folder's button with the mark after it.
            readonly property var buttonWidths: {
                const widths = []
                for (let i = 0; i < folderButtonRepeater.count; ++i) {
                    const step = folderButtonRepeater.itemAt(i)
                    widths.push(step ? step.implicitWidth + spacing : 0)
                }
                return widths
            }
            // The folder shown keeps at least this much of the row.
            readonly property real nameLeast: Math.min(shownFolderName.implicitWidth, width * 0.4)
            // The first of folders that has room, counted from the nearest.
            readonly property int firstShown: {
                let room = width - nameLeast
                if (buttonWidths.reduce((sum, w) => sum + w, 0) <= room)
                    return 0
                room -= moreFolders.implicitWidth + spacing
                for (let i = buttonWidths.length - 1; i >= 0; --i) {
                    room -= buttonWidths[i]
                    if (room < 0)
                        return i + 1
                }
                return 0
            }
            readonly property real buttonsWidth: (firstShown > 0 ? moreFolders.implicitWidth + spacing : 0)
                                                 + buttonWidths.slice(firstShown).reduce((sum, w) => sum + w, 0)

            // A folder's button, then the mark that leads to the next.
            component FolderStep: Row {
                id: step
                property alias text: button.text
                // What a screen reader says of the button; its text unless told.
                property string accessibleName: text
                signal clicked
                height: parentFolders.height
                QQC.Button {
                    id: button
                    objectName: "folderButton"
                    flat: true
                    leftPadding: 8
                    rightPadding: 8
                    // As wide as its name, not the style's least width.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: parent.height
                    font.pixelSize: 14
                    font.capitalization: Font.MixedCase
                    Accessible.name: step.accessibleName
                    onClicked: step.clicked()
                    // A folder's name is drawn as it is, markup too.
                    contentItem: Text {
                        text: button.text
                        textFormat: Text.PlainText
                        font: button.font
                        color: OstrelColors.primaryTextColor
                        verticalAlignment: Text.AlignVCenter
                    }
                    Ost.FocusFrame {
                        inset: 2
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u203a"
                    color: OstrelColors.secondaryTextColor
                    font.pixelSize: 14
                }
            }

            Row {
                height: parent.height
                spacing: parentFolders.spacing

                FolderStep {
                    id: moreFolders
                    visible: parentFolders.firstShown > 0
                    text: "\u2026"
                    accessibleName: qsTr("Folders above")
                    onClicked: dialog.currentFolder = parentFolders.folders[parentFolders.firstShown - 1].url
                }
                Repeater {
                    id: folderButtonRepeater
                    model: parentFolders.folders
                    delegate: FolderStep {
                        required property var modelData
                        required property int index
                        visible: index >= parentFolders.firstShown
                        text: ShownText.visible(modelData.name)
                        onClicked: dialog.currentFolder = modelData.url
                    }
                }
                Text {
                    id: shownFolderName
                    objectName: "shownFolderLine"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(implicitWidth, parentFolders.width - parentFolders.buttonsWidth))
                    leftPadding: 6
                    textFormat: Text.PlainText
                    text: {
                        const path = dialog.pathOf(dialog.currentFolder)
                        return ShownText.visible(path === "/" ? path : path.substring(path.lastIndexOf("/") + 1))
                    }
                    elide: Text.ElideMiddle
                    font.pixelSize: 14
                    font.family: "Poppins SemiBold"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 4

            // The list takes the keyboard with Tab: the arrow keys walk it, Return opens.
            border.width: fileList.activeFocus ? 2 : 1
            border.color: fileList.activeFocus ? OstrelColors.accentBorderColor : OstrelColors.borderColor

            ListView {
                id: fileList
                objectName: "fileList"
                anchors.fill: parent
                anchors.margins: 2
                clip: true
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                currentIndex: -1
                Keys.onReturnPressed: openCurrent()
                Keys.onEnterPressed: openCurrent()
                Keys.onSpacePressed: {
                    if (currentItem && !currentItem.fileIsDir)
                        dialog.choose(currentItem.fileUrl)
                }
                onActiveFocusChanged: {
                    if (activeFocus && currentIndex < 0 && count > 0)
                        currentIndex = 0
                }
                function openCurrent() {
                    if (!currentItem)
                        return
                    if (currentItem.fileIsDir) {
                        dialog.currentFolder = currentItem.fileUrl
                    } else {
                        dialog.selectedFiles = [currentItem.fileUrl.toString()]
                        dialog.accept()
                    }
                }
                boundsBehavior: Flickable.StopAtBounds
                QQC.ScrollBar.vertical: QQC.ScrollBar {}

                // Read away from the window; the rows of a folder left go at once.
                model: FolderListing {
                    id: folderModel
                    folder: dialog.currentFolder
                    nameFilters: dialog.patternsOf(dialog.nameFilters[filterBox.currentIndex])
                    // A chosen file that left the folder is no longer chosen.
                    onListed: dialog.selectedFiles = dialog.selectedFiles.filter(f => contains(f))
                }

                delegate: Rectangle {
                    id: fileRow
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    required property var fileSize
                    required property date fileModified
                    required property int index
                    readonly property bool chosen: dialog.isChosen(fileUrl)
                    width: ListView.view.width
                    height: 34
                    color: chosen ? OstrelColors.tableSelectedRowColor : (rowMouse.containsMouse ? OstrelColors.tableRowColor : "transparent")
                    border.width: fileRow.ListView.isCurrentItem && fileList.activeFocus ? 2 : 0
                    border.color: OstrelColors.accentBorderColor

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        width: parent.width - 24 - sizeText.width - dateText.width - 24
                        textFormat: Text.PlainText
                        text: ShownText.visible(fileRow.fileName) + (fileRow.fileIsDir ? "/" : "")
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.family: fileRow.fileIsDir ? "Poppins SemiBold" : "Poppins"
                    }
                    Text {
                        id: sizeText
                        objectName: "sizeText"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: dateText.left
                        anchors.rightMargin: 12
                        width: 90
                        horizontalAlignment: Text.AlignRight
                        textFormat: Text.PlainText
                        text: fileRow.fileIsDir ? "" : Qt.locale(NumberReader.localeName).formattedDataSize(Number(fileRow.fileSize))
                        color: OstrelColors.secondaryTextColor
                        font.pixelSize: 13
                    }
                    Text {
                        id: dateText
                        objectName: "dateText"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        width: 140
                        horizontalAlignment: Text.AlignRight
                        textFormat: Text.PlainText
                        text: fileRow.fileModified.toLocaleString(Qt.locale(), "yyyy-MM-dd hh:mm")
                        color: OstrelColors.secondaryTextColor
                        font.pixelSize: 13
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            fileList.currentIndex = fileRow.index
                            if (!fileRow.fileIsDir)
                                dialog.choose(fileRow.fileUrl)
                        }
                        onDoubleClicked: {
                            if (fileRow.fileIsDir) {
                                dialog.currentFolder = fileRow.fileUrl
                            } else {
                                dialog.selectedFiles = [fileRow.fileUrl.toString()]
                                dialog.accept()
                            }
                        }
                    }
                }

                Text {
                    anchors.centerIn: parent
                    width: parent.width - 40
                    visible: fileList.count === 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: OstrelColors.secondaryTextColor
                    font.pixelSize: 14
                    objectName: "emptyFolderLine"
                    text: folderModel.listing ? qsTr("Listing this folder\u2026")
                                              : folderModel.problem || qsTr("Nothing to open in here.")
                }
            }
        }

        // Files whose names are not UTF-8 text cannot be listed or opened: they are named here.
        Text {
            objectName: "notShownLine"
            readonly property var names: folderModel.notShown
            Layout.fillWidth: true
            visible: names.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: qsTr("Not shown, as their names are not UTF-8 text (rename them to open them): %1").arg(names.join(", "))
            color: OstrelColors.secondaryTextColor
            font.pixelSize: 13
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            QQC.TextField {
                id: locationField
                objectName: "locationField"
                Layout.fillWidth: true
                placeholderText: qsTr("File or folder name (Ctrl+L)")
                font.pixelSize: 14
                selectByMouse: true
                onTextEdited: dialog.typedRefusal = ""
                onAccepted: dialog.takeTyped()
            }
            QQC.ComboBox {
                id: filterBox
                objectName: "filterBox"
                visible: dialog.nameFilters.length > 1
                model: dialog.nameFilters
                font.pixelSize: 14
                Layout.preferredWidth: 260
                Ost.FocusFrame {}
            }
        }

        Text {
            objectName: "typedRefusalLine"
            Layout.fillWidth: true
            visible: text !== ""
            textFormat: Text.PlainText
            text: dialog.typedRefusal
            color: OstrelColors.martian
            // A long path wraps; what no three lines hold is cut in its middle.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideMiddle
            font.pixelSize: 14
        }
    }

    footer: Ost.DialogButtonBox {
        verticalPadding: 12
        Ost.DialogButton {
            id: acceptButton
            text: dialog.acceptLabel
            // Wide enough for a long label ("Flash Firmware").
            implicitWidth: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: 44
            enabled: dialog.selectedFiles.length > 0
            Ost.DialogButtonBox.buttonRole: Ost.DialogButtonBox.AcceptRole
        }
        Ost.DialogButton {
            text: qsTr("Cancel")
            implicitWidth: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: 44
            Ost.DialogButtonBox.buttonRole: Ost.DialogButtonBox.RejectRole
        }
    }
}
