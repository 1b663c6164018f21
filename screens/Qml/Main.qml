import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Qt.labs.platform as Platform
import ostrel.Controls as Ostrel
import ostrel.Util

// The main window: the menu bar across the top and the view stack below it that
// shows the home screen and the screens its tiles open.
ApplicationWindow {
    id: window

    // The scale every screen sizes itself by: one unit is one pixel on a screen whose
    // smaller side is 1080 pixels.
    readonly property real hRef: Math.min(Screen.height, Screen.width)
    readonly property real uScale: hRef / 1080.01
    readonly property real frameBorderWidth: hRef * 9 / 1080
    readonly property bool asynchronousLoadingEnabled: true
    readonly property string homeScreen: "qrc:/Qml/Forms/ModuleView.qml"
    // The menu bar, for the screens that place things by it.
    readonly property Item applicationMenu: menuLoader.item
    readonly property alias feedbackBar: feedbackBar

    // Tells the user, in the window, that something they started has ended; with an
    // action label and function, the line carries a button for it.
    function showFeedback(text, actionText, action) {
        feedbackBar.show(text, actionText, action)
    }

    title: "Halvora Lab"
    flags: Qt.Window
    minimumWidth: Math.max(Screen.width, Screen.height) / 2
    minimumHeight: Screen.height * (2 - 1.6180)
    // The whole screen, also where no window manager maximises the window.
    width: Screen.width
    height: Screen.height
    visible: true

    Component.onCompleted: {
        completed = true
        showMaximized()
        requestActivate()
        viewStack.forceActiveFocus()
        // Shown where the desktop has a tray, once its picture is in place (the
        // picture is set up when the tray icon is complete, which may come later).
        Qt.callLater(function () { sysTray.visible = sysTray.available })
    }

    // A closed dialog leaves the focus on the window's content, or on the menu bar
    // button that opened it, where the keys never reach the screens: outside a dialog
    // the keyboard belongs to the view stack, and so to the shown screen.
    property bool focusWasInDialog: false
    onActiveFocusItemChanged: {
        const item = activeFocusItem
        const inDialog = !!item && viewStack.encloses(Overlay.overlay, item)
        const leftDialog = focusWasInDialog && !inDialog
        focusWasInDialog = inDialog
        if (focusReleased || !completed)
            return
        if (!item || item === contentItem || (leftDialog && !viewStack.encloses(viewStack, item)))
            Qt.callLater(refocusViewStack)
    }
    function refocusViewStack() {
        const item = activeFocusItem
        if (focusReleased || (item && (viewStack.encloses(Overlay.overlay, item) || item === viewStack
                                       || viewStack.encloses(viewStack, item))))
            return
        viewStack.forceActiveFocus()
    }
    property bool focusReleased: false
    onVisibleChanged: {
        if (visible)
            focusReleased = false
    }

    // Qt 6.4 crashes when the window is taken apart while one of its items holds the
    // focus, so the focus is let go before the program ends.
    function releaseFocus() {
        focusReleased = true
        while (activeFocusItem && activeFocusItem !== contentItem) {
            var holder = activeFocusItem
            holder.focus = false
            if (activeFocusItem === holder)
                break
        }
    }

    // Set once the user chose to close while work ran.
    property bool closeConfirmed: false
    readonly property alias closeQuestion: closeQuestion

    // What closing now would abandon: the firmware updates and uploads under way, one
    // line each.
    function runningWork() {
        return typeof closeGuard !== "undefined" && closeGuard ? closeGuard.runningWork() : []
    }

    // A close, from the window manager or the program, never cuts off a firmware
    // update or an upload unasked.
    onClosing: function (close) {
        const confirmed = closeConfirmed
        closeConfirmed = false
        if (!confirmed) {
            const work = runningWork()
            if (work.length > 0) {
                close.accepted = false
                closeQuestion.ask(work)
                return
            }
        }
        releaseFocus()
    }
    Connections {
        target: Qt.application
        function onAboutToQuit() {
            window.releaseFocus()
        }
    }

    Platform.SystemTrayIcon {
        id: sysTray
        visible: false
        icon.source: "qrc:/Images/AppIcon.ico"
        tooltip: window.title
        onActivated: {
            window.showMaximized()
            window.requestActivate()
        }
    }

    // Cleared to the content's white: the background draws only the frame.
    color: "#FFFFFF"
    background: Background {
        borderWidth: window.frameBorderWidth
        contentTop: content.y
    }

    Loader {
        id: menuLoader
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: window.frameBorderWidth
        anchors.leftMargin: window.frameBorderWidth
        anchors.rightMargin: window.frameBorderWidth
        height: window.uScale * 83
        asynchronous: window.asynchronousLoadingEnabled
        sourceComponent: ApplicationMenu {}
    }

    // The menu bar is made anew for a new scale (the scale first settles while the
    // window is made, when the window learns its screen).
    property bool completed: false
    onUScaleChanged: {
        if (!completed)
            return
        menuLoader.active = false
        menuLoader.active = true
    }

    Item {
        id: content
        anchors.top: menuLoader.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: window.hRef * 2 / 1080
        anchors.bottomMargin: window.frameBorderWidth
        anchors.leftMargin: window.frameBorderWidth
        anchors.rightMargin: window.frameBorderWidth

        OstLoader {
            id: viewStack
            anchors.fill: parent
            clip: true
            objectName: "viewStack"
            source: window.homeScreen
            homeSource: window.homeScreen
        }
    }

    FeedbackBar {
        id: feedbackBar
        z: 50
    }

    // A file handed over by a link or by the desktop that could not be taken.
    Connections {
        target: typeof binManager !== "undefined" ? binManager : null
        ignoreUnknownSignals: true
        function onImportFailed(message) {
            window.showFeedback(message)
        }
    }

    // Asked before the window closes while work runs; the work's lines follow it while
    // the question is open.
    Ostrel.Dialog {
        id: closeQuestion
        objectName: "closeQuestion"

        property var work: []
        readonly property string message: work.length > 0
                                          ? qsTr("Closing Halvora Lab now abandons:") + "\n\u2022 " + work.join("\n\u2022 ")
                                          : qsTr("What ran has ended.")

        function ask(lines) {
            work = lines
            if (!opened)
                open()
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(window.width - 40, 860)
        title: qsTr("Close Halvora Lab?")
        font.pixelSize: 18
        standardButtons: Dialog.Ok | Dialog.Cancel

        contentItem: Text {
            objectName: "closeQuestionText"
            textFormat: Text.PlainText
            text: ShownText.visibleLines(closeQuestion.message)
            wrapMode: Text.Wrap
            font.pixelSize: 18
            lineHeight: 1.2
        }

        Component.onCompleted: {
            standardButton(Dialog.Ok).text = qsTr("Close anyway")
            standardButton(Dialog.Cancel).text = qsTr("Keep running")
        }
        onAccepted: {
            window.closeConfirmed = true
            window.close()
        }

        Timer {
            interval: 250
            repeat: true
            running: closeQuestion.visible
            onTriggered: closeQuestion.work = window.runningWork()
        }
    }

    // Asked before the Wi-Fi button disconnects a board that work runs on, as the close
    // question asks; the work's lines follow it while the question is open, and the
    // question goes when the board does.
    function disconnectBoard(board) {
        if (!board)
            return
        const work = typeof closeGuard !== "undefined" && closeGuard ? closeGuard.workOfBoard(board.serialNumber) : []
        if (work.length === 0) {
            board.deleteZelto()
            return
        }
        disconnectQuestion.board = board
        disconnectQuestion.work = work
        disconnectQuestion.open()
    }
    readonly property alias disconnectQuestion: disconnectQuestion

    Ostrel.Dialog {
        id: disconnectQuestion
        objectName: "disconnectQuestion"

        property var board: null
        property var work: []
        readonly property string message: work.length > 0
                                          ? qsTr("Disconnecting the board now abandons:") + "\n\u2022 " + work.join("\n\u2022 ")
                                          : qsTr("What ran has ended.")

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(window.width - 40, 860)
        title: qsTr("Disconnect the board?")
        font.pixelSize: 18
        standardButtons: Dialog.Ok | Dialog.Cancel

        contentItem: Text {
            objectName: "disconnectQuestionText"
            text: disconnectQuestion.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18
            lineHeight: 1.2
        }

        Component.onCompleted: {
            standardButton(Dialog.Ok).text = qsTr("Disconnect")
            standardButton(Dialog.Cancel).text = qsTr("Keep connected")
        }
        onAccepted: {
            if (board)
                board.deleteZelto()
        }
        onClosed: board = null

        Timer {
            interval: 250
            repeat: true
            running: disconnectQuestion.visible
            onTriggered: {
                const board = disconnectQuestion.board
                if (!board)
                    disconnectQuestion.close()
                else if (typeof closeGuard !== "undefined" && closeGuard)
                    disconnectQuestion.work = closeGuard.workOfBoard(board.serialNumber)
            }
        }
    }

    // The running mode, over everything; none in the release mode.
    Text {
        z: 100
        anchors.centerIn: parent
        visible: RELEASE_MODE === 2
        text: "Manufacturing Mode"
        color: "red"
        opacity: 0.3
        font.pixelSize: 180
    }
    Text {
        z: 100
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: RELEASE_MODE === 1
        text: "Develop Mode"
        color: "red"
        opacity: 0.3
        font.pixelSize: 80
    }
}
