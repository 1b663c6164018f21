import QtQuick

// The main window of a build whose screens differ from this build's.
Window {
    Component.onCompleted: console.warn("the main window of another build")
}
