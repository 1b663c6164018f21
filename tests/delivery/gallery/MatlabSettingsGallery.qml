import QtQuick
import QtQuick.Window

// The toolchain panel on the white inner panel of the global settings, with two MATLAB
// releases: R2023a without a toolchain, whose installation MATLAB reported failed, and
// R2023b with one, whose MATLAB ended without reporting on its reinstallation.
Window {
    width: 1000
    height: 660
    visible: true
    color: "#C5C5C5"

    GalleryPanel {
        anchors.centerIn: parent
        // Two rows with their folders and messages, whole.
        height: 600
        matlabs: [r2023a, r2023b]
    }

    QtObject {
        id: r2023a
        property string readableMatlabVersion: "R2023a"
        property string folder: "/usr/local/MATLAB/R2023a"
        property string toolchainVersion: ""
        property bool isInstalled: false
        property string readableMsg: "Installing the toolchain failed in MATLAB: Done"
        property bool errorHappened: true
        function install() {}
        function uninstall() {}
    }

    QtObject {
        id: r2023b
        property string readableMatlabVersion: "R2023b"
        property string folder: "/usr/local/MATLAB/R2023b"
        property string toolchainVersion: "1.2.0"
        property bool isInstalled: true
        property string readableMsg: "MATLAB ended without reporting whether it installed the toolchain."
        property bool errorHappened: true
        function install() {}
        function uninstall() {}
    }
}
