import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import ostrel.Util
import ostrel.Controls as OC
import "qrc:/Qml/OstrelUI"

// One line of a chart's legend: the slot's colour, its signal's name (marked when
// its latest samples are infinite or not a number, and dimmed with "refused" when
// the board refused to stream it, or "missing" when the running model lacks it) and a
// button that takes the signal off the chart. A name that another slot of the chart
// shows for another signal gets as many of its block names as tell the two apart; the
// tool tip holds the whole path.
DropArea {
    id: legendEntry

    property string color: "placeholder"
    property int plotNumber: 0
    property int slotNumber: 0
    property bool active: false
    // The plot slot of the same number, which holds the signal, and the container.
    property var plotSlot: null
    property var plt: null
    // The chart's plot slots, for the names they show.
    property var chartSlots: []
    readonly property var objectPointer: plotSlot ? plotSlot.objectPointer : undefined
    readonly property string sigName: "SigName" + plotNumber + "-" + slotNumber
    readonly property string sigPath: "SigPath" + plotNumber + "-" + slotNumber
    readonly property string elementIndex: "ElementIndex" + plotNumber + "-" + slotNumber
    readonly property int valueClass: objectPointer ? objectPointer.valueClass : 0
    readonly property bool notStreaming: !!plt && !!plt.refusedSlots && plt.refusedSlots[slotNumber] === true
    readonly property bool missing: !!plotSlot && plotSlot.name !== "" && !plotSlot.objectPointer
    readonly property var blocks: plotSlot ? blockNames(plotSlot.path) : []
    readonly property string shownName: {
        if (!plotSlot || plotSlot.name === "")
            return ""
        const clashing = []
        for (const other of chartSlots) {
            if (other && other !== plotSlot && other.name === plotSlot.name && other.path !== plotSlot.path)
                clashing.push(blockNames(other.path))
        }
        if (clashing.length === 0)
            return plotSlot.name
        const tail = (names, count) => names.slice(Math.max(0, names.length - count)).join("/")
        for (let count = 1; count < blocks.length; ++count) {
            const own = tail(blocks, count)
            if (clashing.every(names => tail(names, count) !== own))
                return own + "/" + plotSlot.name
        }
        return blocks.join("/") + "/" + plotSlot.name
    }
    // The root, the blocks and the name, as the variable list reads them.
    readonly property string wholePath: !plotSlot || plotSlot.name === "" || plotSlot.path === "" ? ""
                                        : readable(plotSlot.path).split(" / ").slice(0, -1)
                                          .concat([plotSlot.name]).join(" / ")
    readonly property string legendText: !plotSlot || plotSlot.name === "" ? ""
                                         : shownName + (missing ? qsTr(" (missing)")
                                                        : notStreaming ? qsTr(" (refused)")
                                                            : valueClass === 1 ? " (Inf)"
                                                            : valueClass === 2 ? " (NaN)" : "")
    readonly property alias label: label
    readonly property alias pathTip: pathTip
    readonly property alias removeButton: removeButton

    width: 170 * uScale
    height: 28 * uScale
    visible: plotSlot !== null && plotSlot.name !== ""

    function readable(path) {
        return plotSlot && plotSlot.monitor ? plotSlot.monitor.readablePath(path) : path
    }

    // The block names of a signal's path: what lies between the model's root and the
    // port.
    function blockNames(path) {
        return path ? readable(path).split(" / ").slice(1, -1) : []
    }

    function remove() {
        if (plt)
            plt.removeSignal(objectPointer ? objectPointer : null, slotNumber)
        active = false
        if (plotSlot)
            plotSlot.clear()
    }

    FontLoader {
        id: poppinsLight
        source: "qrc:/Fonts/Poppins/Poppins-Light.ttf"
    }

    Item {
        width: 114 * uScale
        height: parent.height

        Pane {
            id: dot
            height: parent.height / 1.8
            width: height
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            opacity: legendEntry.notStreaming || legendEntry.missing ? 0.35 : 1
            Material.elevation: 4
            background: Rectangle {
                radius: height / 2
                color: legendEntry.color
                layer.enabled: true
                layer.effect: ElevationEffect { elevation: dot.Material.elevation }
            }
        }

        Text {
            id: label
            anchors.left: dot.right
            anchors.leftMargin: 17 * uScale
            anchors.verticalCenter: parent.verticalCenter
            width: 140 * uScale
            maximumLineCount: 1
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: ShownText.visible(legendEntry.legendText)
            color: legendEntry.notStreaming || legendEntry.missing ? "#8A8A8A"
                                                                   : legendEntry.valueClass > 0 ? "#E31F40" : "black"

            HoverHandler { id: labelHover }
            // The path as the board named it: drawn as text, never fetching what it names.
            OC.ToolTip {
                id: pathTip
                objectName: "pathTip"
                visible: labelHover.hovered && legendEntry.wholePath !== ""
                text: ShownText.visible(legendEntry.wholePath)
                delay: 500
            }
            font.family: poppinsLight.status === FontLoader.Ready ? poppinsLight.font.family : "Poppins"
            font.pixelSize: 14 * uScale
        }

        RoundButton_rev2 {
            id: removeButton
            objectName: "removeButton"
            anchors.left: label.left
            anchors.leftMargin: Math.min(label.contentWidth, label.width) + 5 * uScale
            anchors.verticalCenter: parent.verticalCenter
            width: legendEntry.width / 6
            height: width
            visible: label.text !== ""
            onClicked: legendEntry.remove()
        }
    }
}
