import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import ostrel.Util
import "qrc:/Qml/OstrelUI"
import "qrc:/Qml/Forms"

// One log of a board's list: what can be done with it, where it lies (board, disk),
// the board it came from, its name, model, date and size.
Rectangle {
    id: row

    // The entry shown, taken from the sorted list's object role.
    property var entry: null
    property var producer: null
    property bool selected: false
    property var logDownloadQueue: null
    property var exportDialog: null
    // Asks before a log without a copy in the library is deleted from the board.
    property var boardDeletion: null
    // The log's own board while it is connected, selected or not.
    readonly property var board: {
        const boards = typeof ostFactory !== "undefined" && ostFactory && ostFactory._deviceList
                       ? ostFactory._deviceList : []
        for (let i = 0; i < boards.length; ++i)
            if (boards[i] && entry && boards[i].serialNumber === entry.serialNumber && boards[i].isConnected)
                return boards[i]
        return null
    }
    readonly property bool boardSelected: !!board && typeof ostFactory !== "undefined" && ostFactory
                                          && ostFactory.selectedDevice === board
    // The log's board may hand this log over now.
    readonly property bool stateSafeForDownload: !!board && board.appStateSafeForDownload
    readonly property bool hovered: bodyMouse.containsMouse
    // Why the board's copy cannot be taken or deleted now, and what to do. The
    // application switch of the menu bar works on the selected board, by a held press
    // or a double click only; a board's tab selects it.
    function stopFirstTip(action) {
        // In one pass, so that a "%2" in the serial number stays as it is.
        const shown = [entry ? ShownText.visible(entry.serialNumber) : "", action]
        const fill = function (text) { return text.replace(/%([12])/g, function (_, n) { return shown[n - 1] }) }
        if (!board)
            return fill(qsTr("Connect the board %1 to %2"))
        if (!boardSelected)
            return fill(qsTr("Stop the application of the board %1 to %2: click its tab to select it, then hold the "
                             + "switch at the top for 1.5 s or double-click it"))
        return qsTr("Stop the board's application to %1: hold the switch at the top for 1.5 s or double-click it")
            .arg(action)
    }

    readonly property color sectionColor: selected ? "#D1ECE7" : (hovered ? "#E6E6E6" : "#F3F3F3")
    readonly property color subSectionColor: selected ? "#9FD8CD" : (hovered ? "#D9D9D9" : "#E6E6E6")
    readonly property color bodyColor: selected ? "#D1ECE7" : (hovered ? "#CCCCCC" : "#E6E6E6")
    readonly property real fontSize: 12 * uScale
    // The board's stamp as it wrote it ("yyyy-MM-ddThh:mm"): it comes held in UTC, as it
    // carries no offset, so it is read in UTC and shows the same in every time zone.
    readonly property string stamp: {
        const date = entry ? entry.createDate : undefined
        return date instanceof Date && !isNaN(date.getTime()) ? date.toISOString().slice(0, 16) : ""
    }

    // The row's buttons, for the screen's tests: null until the row has made them.
    readonly property Item deleteOnDeviceButton: content.item ? content.item.deleteOnDeviceButton : null
    readonly property Item deleteLocalButton: content.item ? content.item.deleteLocalButton : null
    readonly property Item downloadButton: content.item ? content.item.downloadButton : null
    readonly property Item cancelButton: content.item ? content.item.cancelButton : null
    readonly property Item exportButton: content.item ? content.item.exportButton : null
    readonly property Item nameField: content.item ? content.item.nameField : null
    readonly property Item downloadRing: content.item ? content.item.downloadRing : null
    readonly property Item conversionRing: content.item ? content.item.conversionRing : null
    readonly property Item modelOrFailure: content.item ? content.item.modelOrFailure : null

    signal selectionTriggered(bool shiftHeld, bool ctrlHeld)

    height: 34.7 * uScale
    color: "transparent"

    FontLoader { id: extraLight; source: "qrc:/Fonts/Poppins/Poppins-ExtraLight.ttf" }
    FontLoader { id: semiBold; source: "qrc:/Fonts/Poppins/Poppins-SemiBold.ttf" }
    readonly property string lightFamily: extraLight.status === FontLoader.Ready ? extraLight.font.family : "Poppins"
    readonly property string boldFamily: semiBold.status === FontLoader.Ready ? semiBold.font.family : "Poppins"

    Rectangle {
        id: body
        x: 110 * uScale
        width: row.width
        height: row.height - 2.7 * uScale
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: row.bodyColor

        MouseArea {
            id: bodyMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: function (mouse) {
                row.selectionTriggered(mouse.modifiers & Qt.ShiftModifier, mouse.modifiers & Qt.ControlModifier)
            }
        }

        // What the row shows and its tools. A list brings a page of rows into view at
        // once (it opens, a board's logs arrive, the user jumps a page), and these are most
        // of a row: each row makes them in a turn of the window's thread given to it and a
        // few other rows, in the order the rows were made, so that the window goes on
        // answering between them. Until then the row shows its body, and takes clicks that
        // select it. A row the list uses again keeps what it made.
        TurnGate {
            id: contentTurn
        }
        Loader {
            id: content
            anchors.fill: parent
            active: contentTurn.open
            sourceComponent: RowLayout {
                readonly property alias deleteOnDeviceButton: deleteOnDevice
                readonly property alias deleteLocalButton: deleteLocal
                readonly property alias downloadButton: download
                readonly property alias cancelButton: cancel
                readonly property alias exportButton: exportButton
                readonly property alias nameField: nameField
                readonly property alias downloadRing: downloadRing
                readonly property alias conversionRing: conversionRing
                readonly property alias modelOrFailure: modelOrFailure

                spacing: 6 * uScale

                // What can be done with the log.
                Rectangle {
                    id: actions
                    Layout.preferredWidth: 254 * uScale
                    Layout.preferredHeight: body.height - 4 * uScale
                    Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                    Layout.leftMargin: (body.height - height) / 2
                    radius: height / 2
                    color: row.sectionColor

                    FileSelectionIndicator {
                        width: actions.height / 1.5
                        height: width
                        x: body.radius - actions.x - width / 2
                        anchors.verticalCenter: parent.verticalCenter
                        checked: row.selected
                        checkable: false
                        onClicked: function (mouse) {
                            row.selectionTriggered(mouse.modifiers & Qt.ShiftModifier, mouse.modifiers & Qt.ControlModifier)
                        }
                    }

                    Image {
                        id: hatch
                        anchors.centerIn: parent
                        height: actions.height
                        width: actions.width * 0.62
                        fillMode: Image.PreserveAspectFit
                        source: "qrc:/Images/ImageAssets/hashedClippedDark.png"

                        RoundButton_rev2 {
                            id: deleteOnDevice
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !!row.entry && row.entry.hasOnOstDeviceLink
                            enabled: row.stateSafeForDownload
                            RowClick {
                                button: deleteOnDevice
                                rowObject: row.entry
                                onClicked: function (entry) {
                                    if (row.boardDeletion)
                                        row.boardDeletion.ask([entry], row.producer)
                                    else
                                        entry.removeFileOnDevice()
                                }
                            }
                            OstToolTip {
                                buttonToolTip: deleteOnDevice.enabled ? qsTr("Delete Device copy of log file")
                                                                      : row.stopFirstTip(qsTr("delete"))
                            }
                        }

                        Image {
                            id: boardMark
                            width: hatch.height / 3
                            height: width
                            anchors.verticalCenter: parent.verticalCenter
                            x: hatch.width / 2 - hatch.height / 3 - width
                            mipmap: true
                            source: !!row.entry && row.entry.hasOnOstDeviceLink
                                    ? "qrc:/Images/GUI/BinList/Delegates/FilePresent.png"
                                    : "qrc:/Images/GUI/BinList/Delegates/FileAbsent.png"
                            OstToolTip {
                                buttonToolTip: !!row.entry && row.entry.hasOnOstDeviceLink
                                               ? qsTr("File Present on Device") : qsTr("File Not Present on Device")
                            }
                        }

                        Image {
                            id: localMark
                            width: hatch.height / 3
                            height: width
                            anchors.verticalCenter: parent.verticalCenter
                            x: hatch.width / 2 + hatch.height / 2
                            mipmap: true
                            source: !row.entry || !row.entry.hasLocalFile
                                    ? "qrc:/Images/GUI/BinList/Delegates/FileAbsent.png"
                                    : (row.entry.isLocalFileValid ? "qrc:/Images/GUI/BinList/Delegates/FilePresent.png"
                                                                  : "qrc:/Images/GUI/BinList/Delegates/FileMedium.png")
                            OstToolTip {
                                buttonToolTip: !row.entry || !row.entry.hasLocalFile ? qsTr("File Not Present Locally")
                                               : (row.entry.isLocalFileValid ? qsTr("File Present Locally")
                                                                             : qsTr("Local File Is Corrupt"))
                            }
                        }

                        Item {
                            id: rightButtons
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: deleteLocal.width
                            height: deleteLocal.height

                            RoundButton_rev2 {
                                id: deleteLocal
                                visible: !!row.entry && row.entry.hasLocalFile
                                RowClick {
                                    button: deleteLocal
                                    rowObject: row.entry
                                    onClicked: function (entry) { entry.removeLocalFile() }
                                }
                                OstToolTip { buttonToolTip: qsTr("Delete local copy of log file") }
                            }
                            RoundButton_rev2 {
                                id: download
                                state: "Download"
                                visible: !!row.entry && !row.entry.hasLocalFile && row.entry.hasOnOstDeviceLink
                                         && !row.entry.queuedForDownload && !row.entry.downloading
                                enabled: row.stateSafeForDownload
                                RowClick {
                                    button: download
                                    rowObject: row.entry
                                    onClicked: function (entry) { row.logDownloadQueue.scheduleDownload(entry) }
                                }
                                OstToolTip {
                                    buttonToolTip: download.enabled ? qsTr("Download Log file")
                                                                    : row.stopFirstTip(qsTr("download"))
                                }
                            }
                            RoundButton_rev2 {
                                id: cancel
                                state: "Stop"
                                visible: !!row.entry && (row.entry.queuedForDownload || row.entry.downloading)
                                RowClick {
                                    button: cancel
                                    rowObject: row.entry
                                    onClicked: function (entry) { row.logDownloadQueue.unschedule(entry) }
                                }
                                OstToolTip {
                                    buttonToolTip: row.entry && row.entry.downloading ? qsTr("Cancel download")
                                                                                      : qsTr("Cancel queued download")
                                }
                            }
                            // The download's ring, made only while the log downloads: a list
                            // shows many rows, and few of them are at work.
                            Loader {
                                id: downloadRing
                                readonly property real progress: row.entry ? row.entry.downloadProgress : 0
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: hatch.height
                                height: hatch.height
                                active: progress > 0 && progress < 1
                                sourceComponent: CircularProgressBar_rev1 {
                                    progress: downloadRing.progress
                                }
                            }
                        }

                        RoundButton_rev2 {
                            id: exportButton
                            state: "Upload"
                            anchors.left: rightButtons.right
                            anchors.leftMargin: hRef * 4 / 1080
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !!row.entry && !row.entry.queuedForDownload
                            enabled: !!row.entry && row.entry.isLocalFileValid
                                     && (row.stateSafeForDownload || row.entry.hasLocalFile)
                            RowClick {
                                button: exportButton
                                rowObject: row.entry
                                onClicked: function (entry) {
                                    row.exportDialog.entry = entry
                                    row.exportDialog.batch = false
                                    row.exportDialog.open()
                                }
                            }
                            OstToolTip {
                                buttonToolTip: !row.entry || !row.entry.hasLocalFile
                                               ? qsTr("Download and export log file to .mat")
                                               : (row.entry.isLocalFileValid
                                                  ? qsTr("Export log file to .mat")
                                                  : qsTr("Log file cannot be exported to .mat because it is corrupted"))
                            }
                        }

                        // The conversion's ring, made only while the log converts; a
                        // finished conversion leaves none.
                        Loader {
                            id: conversionRing
                            readonly property real progress: row.entry ? row.entry.parseProgress : 0
                            anchors.right: exportButton.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: hatch.height
                            height: hatch.height
                            active: progress > 0 && progress < 1
                            sourceComponent: CircularProgressBar_rev1 {
                                progress: conversionRing.progress
                            }
                        }
                    }
                }

                // The board the log came from.
                Rectangle {
                    Layout.preferredWidth: 357 * uScale
                    Layout.preferredHeight: body.height - 4 * uScale
                    Layout.alignment: Qt.AlignBottom
                    radius: height / 2
                    color: row.sectionColor

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: (parent.width - typePill.width - width) / 2
                        // A long serial number is cut with "…" at its end, inside its pill.
                        width: Math.min(implicitWidth, parent.width - typePill.width - parent.radius)
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: row.entry ? ShownText.visible(row.entry.serialNumber) : ""
                        font.family: row.boldFamily
                        font.pixelSize: row.fontSize
                    }
                    Rectangle {
                        id: typePill
                        anchors.right: parent.right
                        width: hRef * 200 / 1080
                        height: parent.height
                        radius: height / 2
                        color: row.subSectionColor
                        Text {
                            anchors.centerIn: parent
                            width: parent.width - parent.radius * 2
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: row.producer ? ShownText.visible(row.producer.deviceType) : ""
                            font.family: row.lightFamily
                            font.pixelSize: row.fontSize
                        }
                    }
                }

                // The log's name, which may be edited, and its model.
                Rectangle {
                    id: nameSegment
                    Layout.fillWidth: true
                    Layout.preferredHeight: body.height - 2 * uScale
                    Layout.alignment: Qt.AlignVCenter
                    radius: height / 2
                    color: row.sectionColor

                    RowLayout {
                        anchors.fill: parent
                        spacing: 0
                        Rectangle {
                            Layout.minimumWidth: 450 * uScale
                            Layout.preferredHeight: nameSegment.height - hRef * 4 / 1080
                            Layout.alignment: Qt.AlignVCenter
                            radius: height / 2
                            color: row.subSectionColor
                            Rectangle {
                                anchors.centerIn: parent
                                width: parent.width - 2 * uScale
                                height: parent.height - 2 * uScale
                                radius: height / 2
                                color: "#F6FBFA"
                                MinimalTextField {
                                    id: nameField
                                    anchors.centerIn: parent
                                    width: parent.width * 0.9
                                    topPadding: 0
                                    bottomPadding: 0
                                    selectByMouse: true
                                    mouseSelectionMode: TextInput.SelectCharacters
                                    // A name longer than the field shows its start until the
                                    // user edits it.
                                    autoScroll: activeFocus
                                    horizontalAlignment: TextInput.AlignLeft
                                    font.family: row.lightFamily
                                    font.pixelSize: row.fontSize
                                    color: "#1C75BC"
                                    // Laid out as the board wrote the name, left to right, also
                                    // when a right-to-left word comes first; the isolates that
                                    // does it are the field's, never part of a new name.
                                    text: row.entry ? ShownText.editable(row.entry.shownFileName) : ""
                                    onAccepted: {
                                        const typed = ShownText.typed(text)
                                        // The name as shown is the name it has: nothing to rename.
                                        if (row.entry && typed === row.entry.shownFileName)
                                            return
                                        if (!row.entry || !row.entry.renameFile(typed))
                                            text = Qt.binding(function () { return row.entry ? ShownText.editable(row.entry.shownFileName) : "" })
                                    }
                                }
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            // The model, or why the last download of the log failed.
                            Text {
                                id: modelOrFailure
                                readonly property bool failed: !!row.entry && row.entry.downloadFailed
                                anchors.centerIn: parent
                                width: parent.width - 10 * uScale
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: !row.entry ? "" : (failed ? qsTr("Download failed") : ShownText.visible(row.entry.modelName))
                                color: failed ? "#C0392B" : "black"
                                font.family: failed ? row.boldFamily : row.lightFamily
                                font.pixelSize: row.fontSize
                                // Why, as the notification said it.
                                OstToolTip {
                                    enabled: modelOrFailure.failed
                                    buttonToolTip: enabled ? qsTr("Download failed: %1").arg(ShownText.visible(row.entry.downloadFailure)) : ""
                                }
                            }
                        }
                    }
                }

                // When the log was written, its size and type.
                Rectangle {
                    Layout.minimumWidth: 320 * uScale
                    Layout.preferredHeight: body.height - 2 * uScale
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    // As close to the body's end as the first segment to its start, so that
                    // the segments stand under the header's columns.
                    Layout.rightMargin: actions.Layout.leftMargin
                    radius: height / 2
                    color: row.sectionColor

                    Row {
                        anchors.fill: parent
                        Rectangle {
                            width: hRef * 160 / 1080
                            height: parent.height
                            radius: height / 2
                            color: row.subSectionColor
                            Row {
                                x: 20 * uScale
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    // Styled text is laid out without a document of its own,
                                    // which each of a list's rows would otherwise make.
                                    textFormat: Text.StyledText
                                    text: row.stamp.length === 0 ? ""
                                        : row.stamp.slice(0, 4) + " <font color=\"white\">•</font> " + row.stamp.slice(5, 7)
                                          + " <font color=\"#B4B4B5\">•</font> " + row.stamp.slice(8, 10)
                                          + " <font color=\"#B4B4B5\">|</font>"
                                    font.family: row.boldFamily
                                    font.pixelSize: row.fontSize
                                }
                                Text {
                                    width: 40 * uScale
                                    text: row.stamp.length === 0 ? "" : "  " + row.stamp.slice(11, 16)
                                    color: "#B4B4B5"
                                    font.family: row.boldFamily
                                    font.pixelSize: row.fontSize
                                }
                            }
                        }
                        Item {
                            width: hRef * 75 / 1080
                            height: parent.height
                            Text {
                                anchors.centerIn: parent
                                text: row.entry ? row.entry.fileSize : ""
                                font.family: row.lightFamily
                                font.pixelSize: row.fontSize
                            }
                        }
                        Rectangle {
                            width: hRef * 75 / 1080
                            height: parent.height
                            radius: height / 2
                            color: row.subSectionColor
                            Text {
                                anchors.centerIn: parent
                                text: ".hlf"
                                font.family: row.lightFamily
                                font.pixelSize: row.fontSize
                            }
                        }
                    }
                }
            }
        }
    }
}
