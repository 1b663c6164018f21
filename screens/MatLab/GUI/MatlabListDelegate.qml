import QtQuick
import "../../Qml/OstrelUI/OstrelControls"

// One MATLAB installation of the toolchain panel (modelData is its
// InstalledMatlabEntry): the release and its folder, its toolchain, the buttons that install or remove it, and the last
// message of a running installation.
Column {
    id: entry

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    spacing: 2.5 * uScale

    // A row in view whose message came, or took another line, past the list's edge is
    // scrolled up to its end, so that the message is seen: in a short window a row with
    // its message may be taller than the list. Rows made as the list scrolls stay put.
    property bool followMessage: false
    Connections {
        target: modelData
        ignoreUnknownSignals: true
        function onReadableMsgChanged() { entry.followMessage = true }
    }
    function keepWholeInView() {
        const view = entry.ListView.view
        if (!view)
            return
        const top = entry.y - view.contentY
        if (top < view.height && top + entry.height > view.height)
            view.positionViewAtIndex(index, ListView.End)
    }
    onHeightChanged: {
        if (followMessage)
            Qt.callLater(keepWholeInView)
    }

    MatlabSettingRow {
        label: "Matlab Version"
        value: modelData.readableMatlabVersion
    }

    // Tells two installations of one release apart.
    MatlabSettingRow {
        objectName: "folderRow"
        label: "Folder"
        value: modelData.folder
        wrapValue: true
    }

    MatlabSettingRow {
        label: "Tool Chain Version"
        // Where the release is in several folders, the install is said to be the release's.
        value: modelData.toolchainText !== undefined ? modelData.toolchainText : modelData.toolchainVersion
    }

    MatlabSettingRow {
        label: "Update Toolchain "

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 20 * uScale

            SimpleButtonRev3 {
                objectName: "installButton"
                originalState: "black"
                width: 140 * uScale
                height: 23 * uScale
                // While the row waits for the toolchain's download, the way out of it.
                text: modelData.waitsForDownload ? "Cancel" : modelData.isInstalled ? "ReInstall" : "Install"
                onClicked: modelData.waitsForDownload ? modelData.cancel() : modelData.install()
            }

            SimpleButtonRev3 {
                objectName: "uninstallButton"
                originalState: "black"
                width: 140 * uScale
                height: 23 * uScale
                visible: modelData.isInstalled
                text: "uninstall"
                onClicked: modelData.uninstall()
            }
        }
    }

    MatlabSettingRow {
        objectName: "messageRow"
        visible: modelData.readableMsg !== ""
        label: "Matlab Message"
        value: modelData.readableMsg
        // A request that ended in a failure says so in red, whole.
        valueColor: modelData.errorHappened ? "#D0021B" : "#1D252F"
        wrapValue: true
    }
}
