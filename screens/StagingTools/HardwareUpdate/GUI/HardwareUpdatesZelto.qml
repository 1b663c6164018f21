import QtQuick
import ostrel.Branding
import ostrel.Util
import "../../../Qml/Forms"
import "../../../Qml/OstrelUI"
import "../../../Qml/OstrelUI/OstrelControls"

// The column of one board: its picture, its firmware state and versions, and the
// button that updates its firmware.
Column {
    id: column
    objectName: "boardColumn"

    // The board's update entry (a DeviceUpdateEntry).
    property var modelData: null
    property string deviceType: "Zelto"
    property url picture
    property url icon

    // DeviceUpdateEntry's states the column tells apart.
    readonly property int noUpdateAvailableState: 0
    readonly property int updateAvailableState: 1
    readonly property int errorWhileUpdatingState: 6
    readonly property int downloadingFirmwareState: 3

    readonly property real u: typeof uScale !== "undefined" ? uScale : 1
    // The column's own board: whatever board is selected, the column shows and offers by
    // this one. Null once the board has gone.
    readonly property var board: modelData && modelData.board ? modelData.board : null
    readonly property var selectedBoard: typeof ostFactory !== "undefined" && ostFactory ? ostFactory.selectedDevice
                                                                                         : null
    readonly property bool appRunning: board ? board.appRunning === true : false
    // The board said its application runs, starts, pauses or stops: no firmware is
    // written to it meanwhile.
    readonly property bool appBlocksFirmware: board ? board.appBlocksFirmware === true : false
    readonly property int updateState: modelData ? modelData.updateState : 0
    readonly property real progress: modelData ? modelData.updateProgress : 0
    readonly property bool updateAvailable: modelData ? modelData.updateAvailable : false
    // Without the latest version, whether the board is up to date is not known.
    readonly property bool latestKnown: modelData ? modelData.latestVersionKnown !== false : true
    // The components whose version on the board could not be compared with the latest
    // one (either is no version, or is missing): how old they are is not known.
    readonly property var uncomparedVersions: modelData && modelData.uncomparedVersions
                                              ? modelData.uncomparedVersions : []
    // The tick only once the board's checks have ended and the latest version is known
    // to be on it: while the board verifies its firmware or restarts, and where the
    // check for updates or the last update failed, or versions could not be compared,
    // the dot says the state is not known.
    readonly property bool stateUnknown: !updateAvailable
                                         && (!latestKnown || updateState !== noUpdateAvailableState
                                             || uncomparedVersions.length > 0)
    // Another upload holds the board's update service (1 a model, 2 a firmware file):
    // no update starts until it has ended.
    readonly property int serviceTakenBy: modelData && modelData.serviceTakenBy !== undefined
                                          ? modelData.serviceTakenBy : 0
    readonly property bool updateOffered: updateState === updateAvailableState
                                          || updateState === errorWhileUpdatingState
    readonly property bool buttonEnabled: updateOffered && serviceTakenBy === 0

    width: 200 * u
    height: Math.max(750 * u, implicitHeight)
    spacing: 20 * u

    // The template with %1, %2, ... replaced in one pass: a text from the board that
    // holds "%2" stays as it came.
    function fill(template, values) {
        return template.replace(/%([1-9])/g, (marker, n) => n <= values.length ? values[n - 1] : marker)
    }
    // A version text as sent, between quotes; `none` where there is none.
    function quoted(text, none) {
        return text === "" ? none : "\u201c" + ShownText.visible(text) + "\u201d"
    }

    // The label of a version line, by its key.
    function versionLabel(key) {
        switch (key) {
        case "Application": return qsTr("Application Version:")
        case "ZeltoOS":
        case "TavrinOS": return qsTr("Board OS Version:")
        case "ZeltoWireless": return qsTr("ESP FW Version:")
        case "Application ID": return qsTr("Application Name:")
        }
        return key + ":"
    }
    function versionValue(key, value) {
        if (key !== "Application ID")
            return value
        const binaries = typeof binManager !== "undefined" ? binManager : null
        // The name is looked up among the listed binaries: while the folder is still
        // read it is not known yet, and the binding looks again once it is.
        if (binaries && binaries.listing)
            return qsTr("Looking it up among the binaries…")
        const name = binaries ? binaries.getBinaryNameByBuildID(value) : ""
        return name ? name : qsTr("Not Available: could not match installed app with locally available apps")
    }

    FontLoader { id: ralewayBold; source: "qrc:/Fonts/Raleway/static/Raleway-Bold.ttf" }
    FontLoader { id: ralewayLight; source: "qrc:/Fonts/Raleway/static/Raleway-Light.ttf" }
    FontLoader { id: poppinsExtraLight; source: "qrc:/Fonts/Poppins/Poppins-ExtraLight.ttf" }

    Text {
        objectName: "title"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: ShownText.visible(column.deviceType)
        // Loaded for the whole program by the Branding module.
        font.family: "Playfair Display"
        font.weight: Font.Black
        font.pixelSize: 20 * column.u
        color: "#222A32"
    }
    // Which board of the kind this is: boards of one kind look alike.
    Text {
        objectName: "serial"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        text: column.modelData && column.modelData.serial ? ShownText.visible(column.modelData.serial) : ""
        font.family: ralewayLight.status === FontLoader.Ready ? ralewayLight.font.family : "Raleway"
        font.pixelSize: Math.max(11, 16 * column.u)
        color: "#222A32"
    }
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        height: 36 * column.u
        fillMode: Image.PreserveAspectFit
        source: column.icon
    }
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        height: 40 * column.u
        fillMode: Image.PreserveAspectFit
        source: "qrc:/Images/GUI/Hardware Updates/VerticalStripe.png"
    }
    Image {
        id: boardPicture
        objectName: "picture"
        width: parent.width
        height: 350 * column.u
        fillMode: Image.PreserveAspectFit
        source: column.picture
    }
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        height: 40 * column.u
        fillMode: Image.PreserveAspectFit
        source: "qrc:/Images/GUI/Hardware Updates/VerticalStripe.png"
    }

    // The state: a dot, or the ring of an update in progress in its place.
    Item {
        width: parent.width
        height: 38 * column.u

        Image {
            objectName: "indicator"
            anchors.centerIn: parent
            height: parent.height
            fillMode: Image.PreserveAspectFit
            visible: !ring.visible
            source: column.updateAvailable ? "qrc:/Images/GUI/Hardware Updates/ProductImages/IndicatorRed.png"
                    : column.stateUnknown ? "qrc:/Images/GUI/Hardware Updates/ProductImages/IndicatorUnknown.png"
                    : "qrc:/Images/GUI/Hardware Updates/ProductImages/IndicatorGreen.png"
            OstToolTip {
                buttonToolTip: column.latestKnown
                               ? qsTr("Latest firmware version:  ") + (column.modelData ? ShownText.visible(column.modelData.latestFwVersion) : "")
                               : qsTr("The latest firmware version could not be fetched")
                horizontalPosition: OstToolTip.HPosition.Center
                verticalPosition: OstToolTip.VPosition.Above
            }
        }
        CircularProgressBar_rev1 {
            id: ring
            objectName: "progressRing"
            anchors.centerIn: parent
            width: 38 * column.u
            height: 38 * column.u
            visible: column.progress > 0.0
            progress: Math.max(0, column.progress)
        }
    }

    Column {
        width: parent.width
        spacing: 5 * column.u

        Text {
            objectName: "progressText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: column.progress !== 0
            text: column.modelData ? column.modelData.progressText.toUpperCase() : ""
            font.family: ralewayLight.status === FontLoader.Ready ? ralewayLight.font.family : "Raleway"
            font.bold: true
            font.pixelSize: 13.3 * column.u
            color: "#222A32"
        }
        Text {
            objectName: "currentFirmware"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: qsTr("CURRENT FIRMWARE:  ") + (column.modelData ? ShownText.visible(column.modelData.currentFwVersion) : "")
            font.family: ralewayBold.status === FontLoader.Ready ? ralewayBold.font.family : "Raleway"
            font.bold: true
            font.pixelSize: 13.3 * column.u
            color: "#222A32"
        }
        Repeater {
            model: column.modelData ? Object.keys(column.modelData.componentVersions) : []
            Item {
                required property string modelData
                width: parent.width
                // A value that wraps takes its lines' room, over none of the next line.
                height: Math.max(label.height, value.height)
                Text {
                    id: label
                    objectName: "versionLabel"
                    anchors.right: parent.horizontalCenter
                    anchors.rightMargin: 3 * column.u
                    text: column.versionLabel(parent.modelData)
                    font.family: ralewayLight.status === FontLoader.Ready ? ralewayLight.font.family : "Raleway"
                    font.pixelSize: 13 * column.u
                    color: OstrelColors.secondaryTextColor
                }
                Text {
                    id: value
                    objectName: "versionValue"
                    anchors.left: parent.horizontalCenter
                    anchors.leftMargin: 3 * column.u
                    width: parent.width / 2 - 3 * column.u
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: ShownText.visible(column.versionValue(parent.modelData,
                                                                column.modelData.componentVersions[parent.modelData]))
                    font.family: ralewayLight.status === FontLoader.Ready ? ralewayLight.font.family : "Raleway"
                    font.italic: true
                    font.pixelSize: 13 * column.u
                    color: OstrelColors.secondaryTextColor
                }
            }
        }
        Text {
            objectName: "uncomparedVersions"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            visible: column.uncomparedVersions.length > 0
            text: column.uncomparedVersions.map(
                      version => column.fill(qsTr("Could not compare %1: the board reports %2, the latest is %3."),
                                             [version.component, column.quoted(version.board, qsTr("no version")),
                                              column.quoted(version.latest, qsTr("not listed"))])).join("\n")
            font.family: ralewayLight.status === FontLoader.Ready ? ralewayLight.font.family : "Raleway"
            font.pixelSize: 13 * column.u
            color: "#C42753"
        }
        Text {
            objectName: "errorState"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: column.updateState === column.errorWhileUpdatingState
            text: qsTr("FIRMWARE IN ERROR STATE")
            font.family: ralewayBold.status === FontLoader.Ready ? ralewayBold.font.family : "Raleway"
            font.bold: true
            font.pixelSize: 13.3 * column.u
            color: "#C42753"
        }
        Text {
            objectName: "serviceTaken"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: column.updateOffered && column.serviceTakenBy !== 0
            text: column.serviceTakenBy === 1 ? qsTr("A MODEL IS BEING UPLOADED: UPDATE ONCE IT HAS ENDED")
                                              : qsTr("A FIRMWARE FILE IS BEING UPLOADED: UPDATE ONCE IT HAS ENDED")
            font.family: ralewayBold.status === FontLoader.Ready ? ralewayBold.font.family : "Raleway"
            font.bold: true
            font.pixelSize: 13.3 * column.u
            color: "#C42753"
        }
        Text {
            objectName: "stopApplication"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // Also while the firmware downloads: it is not written over a running application.
            visible: (column.buttonEnabled || column.updateState === column.downloadingFirmwareState)
                     && column.appBlocksFirmware
            text: qsTr("STOP APPLICATION IN ORDER TO UPDATE")
            font.family: ralewayBold.status === FontLoader.Ready ? ralewayBold.font.family : "Raleway"
            font.bold: true
            font.pixelSize: 13.3 * column.u
            color: "#C42753"
        }
    }

    SimpleButtonRev3 {
        objectName: "updateButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: column.updateAvailable ? qsTr("Update") : qsTr("Reflash")
        font.family: poppinsExtraLight.status === FontLoader.Ready ? poppinsExtraLight.font.family : "Poppins"
        font.pixelSize: 20 * column.u
        enabled: column.buttonEnabled
        visible: enabled && column.board !== null && !column.appBlocksFirmware
        onClicked: {
            console.log("start update pressed")
            column.modelData.startUpdate()
        }
    }

    // The way out of a download the storage is slow to send; the update may be started again.
    SimpleButtonRev3 {
        objectName: "cancelDownloadButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Cancel download")
        font.family: poppinsExtraLight.status === FontLoader.Ready ? poppinsExtraLight.font.family : "Poppins"
        font.pixelSize: 20 * column.u
        visible: column.updateState === column.downloadingFirmwareState && column.modelData !== null
                 && column.modelData.cancelDownload !== undefined
        onClicked: column.modelData.cancelDownload()
    }

    // A firmware file of one's own onto the selected board, for those who know the keys.
    // Only the selected board's column listens: with several columns, one opens.
    Shortcut {
        sequence: "Ctrl+Alt+Shift+F9"
        enabled: boardPicture.visible && column.board !== null && column.board === column.selectedBoard
        onActivated: {
            if (column.appRunning) {
                if (typeof sysTray !== "undefined" && sysTray)
                    sysTray.showMessage(qsTr("Custom firmware utility"),
                                        qsTr("Please stop the application on your zelto before flashing custom firmware"))
                return
            }
            customFirmwareDialog.board = column.board
            customFirmwareDialog.open()
        }
    }
    // The board names the file it was given once it starts flashing it.
    OpenFileDialog {
        id: customFirmwareDialog
        objectName: "customFirmwareDialog"
        // The board the dialog was opened for: the file goes to it, even when another
        // board was selected meanwhile.
        property var board: null
        title: qsTr("Choose custom firmware")
        acceptLabel: qsTr("Flash Firmware")
        nameFilters: [qsTr("Halvora Lab files(*.fwb *.feb)"), qsTr("All files (*)")]
        onAccepted: {
            console.log("Custom firmware chosen:", selectedFile)
            if (board)
                board.tempUploadFirmware(selectedFile)
            // The next opening starts where this one ended, while that folder is there.
            startFolder = currentFolder
        }
    }
}
