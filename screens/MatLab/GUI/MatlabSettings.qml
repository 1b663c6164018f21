import QtQuick

// The toolchain panel of the global settings: the MATLAB releases of this computer
// with the toolchain installed in each, or a note that there is no MATLAB. The panel
// tells the installer whether it is seen, so that running installations show their
// progress as notifications while it is not.
Rectangle {
    id: matlabSettings

    width: parent ? parent.width : 0
    // The place that shows the panel gives it its height; the list takes what the
    // title leaves.
    height: 400 * uScale
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    // The room above and below the title; less in a short window, so that the list
    // keeps room for a whole release.
    readonly property real gap: Math.min(50 * uScale, height / 16)

    Text {
        id: title
        anchors.top: parent.top
        anchors.topMargin: matlabSettings.gap
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Matlab Toolchain"
        font.family: "Poppins Black"
        font.pixelSize: 15 * uScale
        color: "#1D252F"
    }

    Item {
        anchors.top: title.bottom
        anchors.topMargin: matlabSettings.gap
        anchors.bottom: parent.bottom
        width: matlabSettings.width

        Loader {
            id: listLoader
            objectName: "matlabList"
            anchors.fill: parent
            sourceComponent: ListView {
                // No highlight is drawn, so none follows the current row: it would slide past
                // every row put in before that row, and the window would draw each step.
                highlightFollowsCurrentItem: false
                spacing: 20 * uScale
                clip: true
                model: toolchainInstall.installedMatlabs
                delegate: MatlabListDelegate {}
            }
            onLoaded: toolchainInstall.setVisibility(visible)
            onVisibleChanged: toolchainInstall.setVisibility(visible)
        }

        Loader {
            objectName: "noMatlab"
            anchors.fill: parent
            source: "MatlabSettings_NoMatlab.qml"
            visible: listLoader.item !== null && listLoader.item.count === 0
        }
    }
}
