import QtQuick
import ostrel.Controls
import ostrel.Util

// Asks before logs are deleted from a board when some of them have no copy in the
// library: deleting those loses them for good. Logs that all have a copy are deleted
// at once, without asking.
//
// The answer is checked against the board as it is then: the board's list refuses
// the deletion, with its reason, while the board's application runs. The question
// closes, saying why, when its board goes or its logs are no longer on the board.
Dialog {
    id: control

    // The logs to delete from the board once the user agrees, and the list of the board
    // they are in, which decides whether they may go.
    property var entries: []
    property var producer: null
    // The chosen logs that are still on the board.
    readonly property var onBoard: entries.filter(function (entry) { return !!entry && !!entry.hasOnOstDeviceLink })
    readonly property int boardOnly: onBoard.filter(onlyOnBoard).length
    readonly property string message: {
        if (boardOnly === 1 && onBoard.length === 1)
            return qsTr("The log exists only on the board. Deleting it from the device loses it for good.")
        if (boardOnly === onBoard.length)
            return qsTr("The %1 logs exist only on the board. Deleting them from the device loses them for good.")
                .arg(boardOnly)
        return (boardOnly === 1 ? qsTr("1 of the %1 logs to delete exists only on the board. Deleting it from the "
                                       + "device loses it for good.").arg(onBoard.length)
                                : qsTr("%1 of the %2 logs to delete exist only on the board. Deleting them from "
                                       + "the device loses them for good.").arg(boardOnly).arg(onBoard.length))
    }

    // A log whose library copy is missing or damaged lives only on the board.
    function onlyOnBoard(entry) {
        return !!entry && entry.hasOnOstDeviceLink && !(entry.hasLocalFile && entry.isLocalFileValid)
    }

    // Deletes the board copies of these logs of that list, after asking when any has no
    // copy here.
    function ask(chosen, logProducer) {
        const chosenOnBoard = chosen.filter(function (entry) { return !!entry && entry.hasOnOstDeviceLink })
        if (chosenOnBoard.length === 0)
            return
        producer = logProducer || null
        if (!chosenOnBoard.some(onlyOnBoard)) {
            deleteFromBoard(chosenOnBoard)
            return
        }
        entries = chosenOnBoard
        open()
    }

    function tell(text) {
        if (typeof window !== "undefined" && window && window.showFeedback)
            window.showFeedback(text)
    }

    // Why these logs cannot be deleted now; empty when they can.
    function refusal() {
        return producer ? producer.boardRemovalRefusal() : qsTr("the device is not connected")
    }

    function deleteFromBoard(chosen) {
        const why = refusal()
        if (why !== "") {
            tell(qsTr("Nothing was deleted from the device: %1.").arg(why))
            return
        }
        for (const entry of chosen)
            if (entry && entry.hasOnOstDeviceLink)
                entry.removeFileOnDevice()
    }

    // The question no longer stands: it goes and says why.
    function withdraw(why) {
        entries = []
        producer = null
        close()
        tell(qsTr("Nothing was deleted from the device: %1.").arg(why))
    }

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: 550
    // With several boards connected, the question says whose logs go.
    title: producer ? qsTr("Delete from the %1")
                      .arg(ShownText.visible(producer.deviceType + " (" + producer.serialNumber + ")"))
                    : qsTr("Delete from device")
    standardButtons: Dialog.Ok | Dialog.Cancel

    contentItem: Text {
        objectName: "boardDeletionMessage"
        textFormat: Text.PlainText
        text: control.message
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    Component.onCompleted: standardButton(Dialog.Ok).text = qsTr("Delete")

    // The logs also leave the list of a board that goes: which of the two happened is
    // known once the turn of the event loop that brought it is over.
    function withdrawIfGone() {
        if (!visible || entries.length === 0)
            return
        if (!producer || !producer.deviceIsConnected)
            withdraw(qsTr("it was disconnected"))
        else if (onBoard.length === 0)
            withdraw(qsTr("the logs are no longer on it"))
    }
    onOnBoardChanged: {
        if (visible && entries.length > 0 && onBoard.length === 0)
            Qt.callLater(control.withdrawIfGone)
    }
    Connections {
        target: control.visible ? control.producer : null
        ignoreUnknownSignals: true
        function onDeviceConnected(connected) {
            if (!connected && control.entries.length > 0)
                control.withdraw(qsTr("it was disconnected"))
        }
    }

    onAccepted: {
        const chosen = onBoard
        entries = []
        if (chosen.length === 0) {
            tell(qsTr("Nothing was deleted from the device: the logs are no longer on it."))
            return
        }
        deleteFromBoard(chosen)
    }
    onRejected: entries = []
}
