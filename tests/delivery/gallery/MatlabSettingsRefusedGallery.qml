import QtQuick
import QtQuick.Window

// The toolchain panel after the storage served a package of a few MiB that would unpack
// to 4 GiB: R2023a's request ends with the refusal and its reason, in the words the
// installer gives, while R2023b waits for the next download, which its button cancels.
Window {
    width: 1000
    height: 660
    visible: true
    color: "#C5C5C5"

    GalleryPanel {
        anchors.centerIn: parent
        height: 600
        matlabs: [r2023a, r2023b]
    }

    QtObject {
        id: r2023a
        property string readableMatlabVersion: "R2023a"
        property string folder: "/usr/local/MATLAB/R2023a"
        property string toolchainVersion: ""
        property bool isInstalled: false
        property string readableMsg: "Unpacking the toolchain failed: the package unpacks to more than 1,024 MB."
        property bool errorHappened: true
        property bool waitsForDownload: false
        function install() {}
        function uninstall() {}
        function cancel() {}
    }

    QtObject {
        id: r2023b
        property string readableMatlabVersion: "R2023b"
        property string folder: "/usr/local/MATLAB/R2023b"
        property string toolchainVersion: "1.2.0"
        property bool isInstalled: true
        property string readableMsg: "Downloading latest toolchain version."
        property bool errorHappened: false
        property bool waitsForDownload: true
        function install() {}
        function uninstall() {}
        function cancel() {}
    }
}
