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

    Text {
        id: title
        anchors.top: parent.top
        anchors.topMargin: 50 * uScale
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Matlab Toolchain"
        font.family: "Poppins Black"
        font.pixelSize: 15 * uScale
        color: "#1D252F"
    }

    Item {
        anchors.top: title.bottom
        anchors.topMargin: 50 * uScale
        anchors.bottom: parent.bottom
        width: matlabSettings.width

        Loader {
            id: listLoader
            objectName: "matlabList"
            anchors.fill: parent
            sourceComponent: ListView {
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
