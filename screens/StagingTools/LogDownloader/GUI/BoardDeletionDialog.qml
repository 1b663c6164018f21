import QtQuick
import ostrel.Controls

// Asks before logs are deleted from a board when some of them have no copy in the
// library: deleting those loses them for good. Logs that all have a copy are deleted
// at once, without asking.
Dialog {
    id: control

    // The logs to delete from the board once the user agrees.
    property var entries: []
    readonly property int boardOnly: entries.filter(onlyOnBoard).length
    readonly property string message: {
        if (boardOnly === 1 && entries.length === 1)
            return qsTr("The log exists only on the board. Deleting it from the device loses it for good.")
        if (boardOnly === entries.length)
            return qsTr("The %1 logs exist only on the board. Deleting them from the device loses them for good.")
                .arg(boardOnly)
        return (boardOnly === 1 ? qsTr("1 of the %1 logs to delete exists only on the board. Deleting it from the "
                                       + "device loses it for good.").arg(entries.length)
                                : qsTr("%1 of the %2 logs to delete exist only on the board. Deleting them from "
                                       + "the device loses them for good.").arg(boardOnly).arg(entries.length))
    }

    // A log whose library copy is missing or damaged lives only on the board.
    function onlyOnBoard(entry) {
        return !!entry && entry.hasOnOstDeviceLink && !(entry.hasLocalFile && entry.isLocalFileValid)
    }

    // Deletes the board copies of these logs, after asking when any has no copy here.
    function ask(chosen) {
        const onBoard = chosen.filter(function (entry) { return !!entry && entry.hasOnOstDeviceLink })
        if (onBoard.length === 0)
            return
        if (!onBoard.some(onlyOnBoard)) {
            deleteFromBoard(onBoard)
            return
        }
        entries = onBoard
        open()
    }

    function deleteFromBoard(chosen) {
        for (const entry of chosen)
            if (entry && entry.hasOnOstDeviceLink)
                entry.removeFileOnDevice()
    }

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: 550
    title: qsTr("Delete from device")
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

    onAccepted: {
        const chosen = entries
        entries = []
        deleteFromBoard(chosen)
    }
    onRejected: entries = []
}
