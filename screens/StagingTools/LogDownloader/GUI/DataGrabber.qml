import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQml.Models
import Qt.labs.platform as Platform
import com.ostrel
import ostrel.Util
import "qrc:/Qml/OstrelUI"
import "qrc:/Qml/Forms"
import "qrc:/Qml/OstrelUI/OstrelControls"

// The boards' logs: one tab per board serial, listing each log on the board and on
// disk, with downloads and MAT-file exports queued one after another.
ColumnLayout {
    id: screen

    anchors.fill: parent
    spacing: 0

    readonly property var downloader: typeof LogDownloader !== "undefined" ? LogDownloader : null
    // Taken once: the list object stays the same, and it reports its own rows. Following
    // the downloader's change signal would make every tab and list again, losing the
    // user's selection.
    property var producers: null
    Component.onCompleted: {
        producers = downloader ? downloader.ostDeviceLogList : null
        showTabOf(selectedBoard)
    }
    readonly property var selectedBoard: typeof ostFactory !== "undefined" && ostFactory ? ostFactory.selectedDevice
                                                                                         : null
    readonly property var currentProducer: producers && tabBar.currentIndex >= 0 && tabBar.currentIndex < producers.count
                                           ? producers.get(tabBar.currentIndex) : null
    // The connected board whose logs the shown tab lists, or null: its logs are taken
    // from and deleted on that board, selected or not.
    readonly property var currentBoard: connectedBoard(currentProducer ? currentProducer.serialNumber : "")
    readonly property bool safeForDownload: !!currentBoard && currentBoard.appStateSafeForDownload

    // The connected board of this serial number, or null.
    function connectedBoard(serial) {
        const boards = typeof ostFactory !== "undefined" && ostFactory && ostFactory._deviceList
                       ? ostFactory._deviceList : []
        for (let i = 0; i < boards.length; ++i)
            if (boards[i] && boards[i].serialNumber === serial && boards[i].isConnected)
                return boards[i]
        return null
    }
    // Why a tool that works on the board is greyed now, and what to do; empty while it
    // works. The application switch of the menu bar works on the selected board.
    function boardToolTip(action) {
        const shown = [currentProducer ? ShownText.visible(currentProducer.serialNumber) : "", action]
        const fill = function (text) { return text.replace(/%([12])/g, function (_, n) { return shown[n - 1] }) }
        if (!currentBoard)
            return fill(qsTr("Connect the board %1 to %2"))
        if (!currentBoard.appStateSafeForDownload)
            return currentBoard === selectedBoard
                   ? fill(qsTr("Stop the board's application to %2: hold the switch at the top for 1.5 s or "
                               + "double-click it"))
                   : fill(qsTr("Stop the application of the board %1 to %2: click its tab to select it, then hold "
                               + "the switch at the top for 1.5 s or double-click it"))
        if (currentProducer && currentProducer.deletingOnDevice)
            return qsTr("Wait until the board has deleted the logs")
        return ""
    }
    // Opens on the selected board's tab.
    function showTabOf(board) {
        if (!board || !producers)
            return
        for (let i = 0; i < producers.count; ++i)
            if (producers.get(i) && producers.get(i).serialNumber === board.serialNumber)
                tabBar.currentIndex = i
    }
    // A board's tab selects its board, so that the menu bar and the other screens show
    // the board whose logs are shown; not while a model is uploaded to the selected
    // board, which its deselection would cut short.
    function selectBoardOf(producer) {
        const board = connectedBoard(producer ? producer.serialNumber : "")
        if (!board || board === selectedBoard)
            return
        if (typeof binManager !== "undefined" && binManager && binManager.uploading)
            return
        ostFactory.setSelectedDevice(board)
    }
    readonly property alias downloadQueue: logDownloadQueue
    readonly property alias tabBar: tabBar
    readonly property alias lists: listRepeater
    readonly property alias searchBar: searchBar
    readonly property alias storageLabel: storageLabel
    readonly property alias emptyState: emptyState
    // The rows the shown tab lists now.
    readonly property int shownRows: lists.count > 0 && tabBar.currentIndex >= 0 && lists.itemAt(tabBar.currentIndex)
                                     ? lists.itemAt(tabBar.currentIndex).count : 0

    // The tool bar's buttons, for the screen's tests.
    readonly property alias deleteOnDeviceButton: deleteOnDeviceButton
    readonly property alias deleteLocalButton: deleteLocalButton
    readonly property alias refreshButton: refreshButton
    readonly property alias explorerButton: explorerButton
    readonly property alias downloadSelectedButton: downloadSelectedButton
    readonly property alias exportSelectedButton: exportSelectedButton
    readonly property alias clearQueueButton: clearQueueButton
    readonly property alias boardDeletionDialog: deletionPrompt

    // The export dialog opens where the last export that worked went, or in the user's
    // home; never in the folder the program happened to be started from, nor in one
    // that refused an export.
    property url lastExportFolder
    readonly property url exportStartFolder: lastExportFolder.toString() !== ""
                                             ? lastExportFolder
                                             : Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
    // The files written by the last export into one folder: how many, and the names of
    // the first few, which the feedback line lists (beyond them it gives the count). Each
    // file costs the same, the 2,000th as the first.
    property string exportedFolder: ""
    property int exportedCount: 0
    property var exportedNames: []
    readonly property int namesListed: 3
    function startExport() {
        exportedFolder = ""
        exportedCount = 0
        exportedNames = []
    }
    // What the feedback line says of the files exported so far.
    function exportedText() {
        const folder = decodeURIComponent(exportedFolder.replace(/^file:\/\//, "")) || "/"
        let files
        if (exportedCount > namesListed) {
            files = qsTr("%1 files").arg(exportedCount)
        } else {
            const names = exportedNames.slice().sort()
            files = names.length === 1 ? names[0]
                                       : qsTr("%1 and %2").replace(/%([12])/g, function (_, n) {
                                           return n === "1" ? names.slice(0, -1).join(", ") : names[names.length - 1]
                                       })
        }
        const shown = [files, folder]
        // In one pass, so that a "%2" in the file's name stays as it is.
        return qsTr("Exported %1 to %2").replace(/%([12])/g, function (_, n) { return shown[n - 1] })
    }
    // Told once per turn of the event loop however many files were written in it.
    function tellExported() {
        if (exportedCount === 0 || typeof window === "undefined" || !window || !window.showFeedback)
            return
        const folder = exportedFolder
        window.showFeedback(exportedText(), qsTr("Open folder"), function () { Qt.openUrlExternally(folder) })
    }
    // An export failed: every dialog goes back to where the last one worked.
    signal exportRefused()

    function storageText(producer) {
        if (!producer || isNaN(producer.usedStorage))
            return qsTr("Storage usage: Unavailable")
        return qsTr("Storage usage: ") + (producer.usedStorage * 100).toFixed() + " %"
    }

    // What the tray says once the queue has run empty; a download that did not bring
    // its log is not reported as downloaded.
    function queueCompleteText(failed) {
        if (failed <= 0)
            return qsTr("All queued log files are downloaded")
        return failed === 1 ? qsTr("1 queued log file could not be downloaded")
                            : qsTr("%1 queued log files could not be downloaded").arg(failed)
    }

    LogCommandQueue {
        id: logDownloadQueue
        onExportFailed: screen.exportRefused()
        onQueueComplete: {
            if (typeof window !== "undefined" && window && !window.active) {
                if (typeof sysTray !== "undefined" && sysTray)
                    sysTray.showMessage(qsTr("Download queue complete!"), screen.queueCompleteText(failedDownloads))
                window.alert(0)
            }
        }
    }

    Connections {
        target: screen.downloader
        ignoreUnknownSignals: true
        function onSelectedLogDeviceChanged() { logDownloadQueue.clearSchedule() }
        // A finished export is told in the window with the folder it went to (the line
        // elides in the middle, so the folder's own name stays), and the way there.
        // The files of one export into one folder are told together.
        function onLogExported(outputFile) {
            const path = outputFile.toString()
            const folder = path.substring(0, path.lastIndexOf("/"))
            const name = decodeURIComponent(path.substring(path.lastIndexOf("/") + 1))
            if (screen.lastExportFolder.toString() !== folder)
                screen.lastExportFolder = folder
            if (screen.exportedFolder !== folder) {
                screen.exportedFolder = folder
                screen.exportedCount = 0
                screen.exportedNames = []
            }
            ++screen.exportedCount
            if (screen.exportedCount <= screen.namesListed)
                screen.exportedNames = screen.exportedNames.concat([name])
            else if (screen.exportedNames.length > 0)
                screen.exportedNames = []
            Qt.callLater(screen.tellExported)
        }
    }

    // A board whose model stopped may have written a new log.
    Connections {
        target: screen.selectedBoard
        ignoreUnknownSignals: true
        function onAppStatusChanged() {
            if (!screen.selectedBoard.appRunning && screen.downloader)
                screen.downloader.refresh()
        }
    }

    // Logs without a copy in the library are deleted from the board only once the
    // user agrees.
    BoardDeletionDialog {
        id: deletionPrompt
    }

    FontLoader { source: "qrc:/Fonts/Poppins/Poppins-ExtraLight.ttf" }
    FontLoader { id: semiBold; source: "qrc:/Fonts/Poppins/Poppins-SemiBold.ttf" }

    Rectangle {
        id: toolBar
        Layout.fillWidth: true
        Layout.maximumHeight: hRef * 80 / 1080
        Layout.preferredHeight: hRef * 80 / 1080
        Layout.alignment: Qt.AlignTop
        color: "#E6E6E6"
        focus: true

        // Over the board's tools, so that a greyed one says why.
        Item {
            objectName: "deleteOnDeviceTip"
            x: deleteOnDeviceButton.x
            width: deleteOnDeviceButton.width
            height: deleteOnDeviceButton.height
            z: 1
            OstToolTip {
                buttonToolTip: deleteOnDeviceButton.enabled ? qsTr("Delete the selected logs from the board")
                                                            : screen.boardToolTip(qsTr("delete"))
                horizontalPosition: OstToolTip.HPosition.InnerLeft
            }
        }
        Item {
            objectName: "downloadSelectedTip"
            x: downloadSelectedButton.x
            width: downloadSelectedButton.width
            height: downloadSelectedButton.height
            z: 1
            OstToolTip {
                buttonToolTip: downloadSelectedButton.enabled ? qsTr("Download the selected logs into the library")
                                                              : screen.boardToolTip(qsTr("download"))
                horizontalPosition: OstToolTip.HPosition.InnerLeft
            }
        }

        Row {
            anchors.fill: parent
            leftPadding: hRef * 20 / 1080
            spacing: hRef * 2 / 1080

            Toolbutton_rev1 {
                id: deleteOnDeviceButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Delete from \n device"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Cross.png"
                enabled: screen.safeForDownload && !(screen.currentProducer && screen.currentProducer.deletingOnDevice)

                CircularProgressBar_rev1 {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: hRef * 39 / 1080
                    width: parent.width * 24 / 80
                    height: width
                    // Shown and turning only while the board deletes.
                    busy: !!screen.currentProducer && screen.currentProducer.deletingOnDevice
                    visible: busy
                }
            }
            Toolbutton_rev1 {
                id: deleteLocalButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Delete from \n library"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Cross.png"
            }
            Toolbutton_rev1 {
                id: refreshButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Refresh"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Down.png"
                onClicked: if (screen.downloader) screen.downloader.refresh()
            }
            Toolbutton_rev1 {
                id: explorerButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Show Files \n in Explorer"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Up.png"
                onClicked: {
                    if (screen.downloader) {
                        screen.downloader.openExplorerWindowLogs()
                        console.log("logs folder opened")
                    }
                }
            }
            Rectangle {
                width: 1 * uScale
                height: toolBar.height
                color: "#CCCBCA"
            }
            Toolbutton_rev1 {
                id: downloadSelectedButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Download all\nselected files"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Down.png"
                enabled: screen.safeForDownload
            }
            Toolbutton_rev1 {
                id: exportSelectedButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Export all\nselected files"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Up.png"
            }
            Toolbutton_rev1 {
                id: clearQueueButton
                width: hRef * 80 / 1080
                height: toolBar.height
                text: "Clear download\nqueue"
                iconSource: "qrc:/Images/GUI/Toolbar/BinList/Button_Cross.png"
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.minimumHeight: hRef * 1 / 1080
        color: "#CCCCCC"
    }

    TabBar {
        id: tabBar
        Layout.fillWidth: true
        Layout.minimumHeight: 10 * uScale
        Layout.preferredHeight: 30 * uScale
        background: null

        contentItem: ListView {
            model: tabBar.contentModel
            currentIndex: tabBar.currentIndex
            topMargin: 0
            leftMargin: 41 * uScale
            bottomMargin: 1 * uScale
            clip: false
            spacing: tabBar.spacing
            orientation: ListView.Horizontal
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.AutoFlickIfNeeded
            snapMode: ListView.SnapToItem
        }

        Repeater {
            model: screen.producers
            OstTabButton {
                required property int index
                required property var qtObject
                readonly property string storageUsage: screen.storageText(qtObject)
                width: 130 * uScale
                height: tabBar.height
                topPadding: 0
                bottomPadding: 0
                text: qtObject ? ShownText.visible(qtObject.serialNumber.toUpperCase()) : ""
                z: tabBar.z - index
                tabBarObject: tabBar
                onClicked: screen.selectBoardOf(qtObject)
            }
        }
    }

    Item {
        Layout.minimumHeight: hRef * 8 / 1080
    }

    Rectangle {
        id: panel
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: screen.width * 0.98
        Layout.fillHeight: true
        radius: hRef * 24 / 1080
        color: "#D9D9D9"

        Item {
            id: controlsRow
            width: panel.width - 10 * uScale
            height: 40 * uScale
            y: 12 * uScale
            x: 50 * uScale

            SearchBar {
                id: searchBar
                anchors.verticalCenter: parent.verticalCenter
                onSearchQueryChanged: if (screen.downloader) screen.downloader.setFilterQuery(searchQuery)
            }
            Text {
                id: storageLabel
                anchors.left: searchBar.right
                anchors.leftMargin: 50 * uScale
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 12 * uScale
                font.family: semiBold.status === FontLoader.Ready ? semiBold.font.family : "Poppins"
                text: tabBar.currentItem ? tabBar.currentItem.storageUsage : ""
            }
        }

        Rectangle {
            id: container
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 3.5 * uScale
            height: panel.height - 1.5 * controlsRow.height
            radius: hRef * 22 / 1080
            color: "#FFFFFF"
            clip: true

            StackLayout {
                anchors.fill: parent
                currentIndex: tabBar.currentIndex

                Repeater {
                    id: listRepeater
                    model: screen.producers
                    onVisibleChanged: if (screen.downloader) screen.downloader.setVisibility(visible)
                    Component.onCompleted: if (screen.downloader) screen.downloader.setVisibility(visible)

                    ListView {
                        id: logList
                        required property var qtObject
                        readonly property var producer: qtObject
                        readonly property alias selection: selection
                        readonly property alias exportDialog: exportDialog

                        function entryAt(modelIndex) {
                            return model.data(modelIndex, Qt.UserRole)
                        }
                        function selectedEntries() {
                            return selection.selectedIndexes.map(entryAt)
                        }
                        // The folder the user chose in the export dialog: the dialog's
                        // log, or every selected one in batch mode.
                        function exportInto(folder) {
                            if (exportDialog.batch)
                                logDownloadQueue.scheduleRows(selection.selectedIndexes, folder)
                            else if (exportDialog.entry)
                                logDownloadQueue.scheduleDownloadAndParse(exportDialog.entry, folder)
                        }

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        model: producer ? producer.ostDeviceLogEntryList : null
                        displayMarginBeginning: -20
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        reuseItems: true
                        // No highlight is drawn: one following the current row would
                        // slide, a few hundred pixels a second, past every row put in
                        // before that row, and the window would draw each step.
                        highlightFollowsCurrentItem: false
                        topMargin: 7.7 * uScale
                        // The columns need their room (the header's last column ends
                        // about here); a narrower window scrolls the list sideways.
                        contentWidth: Math.max(width, 1770 * uScale)
                        flickableDirection: Flickable.AutoFlickIfNeeded
                        headerPositioning: ListView.OverlayHeader
                        header: LogListHeader {
                            width: logList.contentWidth
                            z: 100
                            logProducer: logList.producer
                        }
                        ScrollBar.horizontal: ScrollBar {
                            policy: logList.contentWidth > logList.width + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            visible: policy === ScrollBar.AlwaysOn
                        }
                        ScrollBar.vertical: OstScrollBar {
                            visible: logList.contentHeight > logList.height
                            topPadding: 40 * uScale
                            topInset: 40 * uScale
                            rightPadding: 5 * uScale
                            rightInset: 5 * uScale
                            bottomPadding: 15 * uScale
                            bottomInset: 15 * uScale
                        }

                        ItemSelectionModel {
                            id: selection
                            model: logList.model
                        }

                        ExportFolderDialog {
                            id: exportDialog
                            objectName: "exportDialog"
                            startFolder: screen.exportStartFolder
                            onAccepted: {
                                screen.startExport()
                                logList.exportInto(chosenFolder)
                            }
                        }

                        Connections {
                            target: screen
                            function onExportRefused() { exportDialog.currentFolder = screen.exportStartFolder }
                        }
                        Connections {
                            target: deleteLocalButton
                            enabled: logList.visible
                            function onClicked() {
                                for (const chosen of logList.selectedEntries())
                                    chosen.removeLocalFile()
                            }
                        }
                        Connections {
                            target: deleteOnDeviceButton
                            enabled: logList.visible
                            function onClicked() { deletionPrompt.ask(logList.selectedEntries(), logList.producer) }
                        }
                        Connections {
                            target: downloadSelectedButton
                            enabled: logList.visible
                            function onClicked() { logDownloadQueue.scheduleRows(selection.selectedIndexes) }
                        }
                        Connections {
                            target: exportSelectedButton
                            enabled: logList.visible
                            function onClicked() {
                                exportDialog.batch = true
                                exportDialog.open()
                            }
                        }
                        Connections {
                            target: clearQueueButton
                            enabled: logList.visible
                            function onClicked() { logDownloadQueue.clearSchedule() }
                        }

                        Shortcut {
                            sequences: [StandardKey.SelectAll]
                            enabled: logList.visible
                            onActivated: {
                                selection.select(logList.producer.getAllLogsSelection(), ItemSelectionModel.Select)
                                selection.setCurrentIndex(logList.model.index(0, 0), ItemSelectionModel.NoUpdate)
                            }
                        }

                        delegate: LogFileDelegate {
                            id: logRow
                            required property int index
                            required property var qtObject
                            entry: qtObject
                            producer: logList.producer
                            exportDialog: logList.exportDialog
                            boardDeletion: deletionPrompt
                            height: hRef * 34.7 / 1080
                            width: 1650 * uScale
                            logDownloadQueue: screen.downloadQueue
                            selected: selection.isSelected(logList.model.index(index, 0))

                            ListView.onReused: selected = selection.isSelected(logList.model.index(index, 0))

                            Connections {
                                target: selection
                                function onSelectionChanged(added, removed) {
                                    const here = logList.model.index(logRow.index, 0)
                                    for (const range of added)
                                        if (range.contains(here))
                                            logRow.selected = true
                                    for (const range of removed)
                                        if (range.contains(here))
                                            logRow.selected = false
                                }
                            }

                            onSelectionTriggered: function (shiftHeld, ctrlHeld) {
                                const here = logList.model.index(index, 0)
                                if (shiftHeld) {
                                    const current = selection.currentIndex.valid ? selection.currentIndex.row : index
                                    selection.select(logList.producer.getRangeLogsSelection(index, current),
                                                     ItemSelectionModel.Select)
                                } else if (ctrlHeld) {
                                    selection.select(here, ItemSelectionModel.Toggle)
                                } else {
                                    selection.select(here, ItemSelectionModel.ClearAndSelect)
                                }
                                selection.setCurrentIndex(here, ItemSelectionModel.NoUpdate)
                            }
                        }
                    }
                }
            }

            EmptyState {
                id: emptyState
                visible: screen.shownRows === 0
                text: {
                    // A board whose logs have no folder to go to is said, with the cause.
                    if (!screen.currentProducer && screen.downloader && screen.downloader.folderProblem)
                        return screen.downloader.folderProblem
                    if (!screen.currentProducer)
                        return qsTr("No board logs yet. Connect a board to list the logs it has written.")
                    if (screen.currentProducer.deviceIsConnected && screen.currentProducer.listingFailed)
                        return qsTr("The logs on %1 could not be listed. Press Refresh to try again.")
                               .arg(ShownText.visible(screen.currentProducer.serialNumber))
                    if (screen.currentProducer.deviceIsConnected && !screen.currentProducer.boardListed)
                        return qsTr("Listing the logs on %1\u2026").arg(ShownText.visible(screen.currentProducer.serialNumber))
                    if (searchBar.searchQuery !== "")
                        return qsTr("No log matches the search.")
                    if (screen.currentProducer.deviceIsConnected)
                        return qsTr("No logs on %1 yet. A board writes one each time its application runs; "
                                    + "press Refresh to look again.").arg(ShownText.visible(screen.currentProducer.serialNumber))
                    return qsTr("No logs of %1 in the library. Connect the board to list its logs.")
                           .arg(ShownText.visible(screen.currentProducer.serialNumber))
                }
            }
        }
    }

    Item {
        Layout.minimumHeight: hRef * 8 / 1080
    }
}
