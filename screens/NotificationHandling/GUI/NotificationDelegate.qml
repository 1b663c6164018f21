import QtQuick
import QtQuick.Layouts
import com.ostrel 1.0
import ostrel.Branding
import "../../Qml/OstrelUI"

// One notification as a card: its level, title, time, origin, button, progress and
// message, with CLEAR and MORE/LESS beside them.
Rectangle_RoundClip {
    id: card

    property var notification: null

    readonly property bool severe: notification ? (notification.level === Halvora.Error
                                                   || notification.level === Halvora.CriticalError) : false
    // News, not a problem: a success is not drawn as a warning.
    readonly property bool informative: notification ? notification.level === Halvora.Info : false
    readonly property int type: notification ? notification.type : AbstractNotification.String
    readonly property bool hasButton: type === AbstractNotification.Button_1 || type === AbstractNotification.Button_2
                                      || type === AbstractNotification.ButtonProgress_1
                                      || type === AbstractNotification.ButtonProgress_2
    readonly property bool hasProgress: type === AbstractNotification.Progress_1
                                        || type === AbstractNotification.ButtonProgress_1
                                        || type === AbstractNotification.ButtonProgress_2
    readonly property real rowHeight: hRef * 120 / 1080
    readonly property string timeText: notification ? Qt.formatTime(notification.time, "hh:mm:ss") : ""
    readonly property string originText: !notification ? ""
        : notification.source === AbstractNotification.Device ? "Zelto | S/N:" + notification.origin
        : qsTr("Halvora Lab | ") + notification.origin
    readonly property alias levelStrip: strip
    readonly property alias promptButton: promptButton
    readonly property alias progressBar: progressBar
    readonly property alias clearArea: clearArea
    readonly property alias expandArea: expandArea
    readonly property alias expandButton: expandButton

    // What the text column needs: a card that carries a button or a bar is taller than
    // a row, and shows them whole also while collapsed.
    readonly property real contentHeight: textColumn.implicitHeight + textColumn.anchors.topMargin + 10 * uScale

    // Expanded, a row and the whole message: no empty row below the message.
    height: Math.max(state === "expanded" ? rowHeight + message.height : rowHeight, contentHeight)
    color: "white"
    border.color: "white"
    borderWidth_mm: 0.28
    radius: hRef * 15 / 1080
    clipContent: content
    // As the notification is, also for a card made or taken up anew as the list scrolls.
    state: notification && notification.expanded ? "expanded" : "collapsed"

    Behavior on height {
        NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
    }

    states: [
        State { name: "collapsed" },
        State { name: "expanded" }
    ]

    FontLoader { id: ralewaySemiBold; source: "qrc:/Fonts/Raleway/static/Raleway-SemiBold.ttf" }
    FontLoader { id: ralewayRegular; source: "qrc:/Fonts/Raleway/static/Raleway-Regular.ttf" }
    FontLoader { id: ralewayLight; source: "qrc:/Fonts/Raleway/static/Raleway-Light.ttf" }
    FontLoader { id: ralewayExtraBold; source: "qrc:/Fonts/Raleway/static/Raleway-ExtraBold.ttf" }

    // Drawn only through the card's rounded clip.
    Item {
        id: content
        x: card.borderPixels
        y: card.borderPixels
        width: card.width - 2 * card.borderPixels
        height: card.height - 2 * card.borderPixels
        opacity: 0

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                id: strip
                Layout.fillHeight: true
                Layout.preferredWidth: content.width * 35 / 500
                color: card.severe ? "#F1DEE2" : card.informative ? "#E1ECF9" : "#F2EADF"
                Image {
                    anchors.centerIn: parent
                    width: parent.width / 3
                    height: width
                    fillMode: Image.PreserveAspectFit
                    mipmap: true
                    source: card.severe ? "qrc:/Images/GUI/Notifications/app_error.png"
                                        : card.informative ? "qrc:/Images/GUI/Notifications/app_info.png"
                                                           : "qrc:/Images/GUI/Notifications/app_warning.png"
                }
            }

            Rectangle {
                id: textArea
                Layout.fillHeight: true
                Layout.fillWidth: true
                color: "#F3F3F3"

                ColumnLayout {
                    id: textColumn
                    anchors.fill: parent
                    anchors.leftMargin: 20 * uScale
                    anchors.topMargin: 13 * uScale
                    spacing: 10 * uScale

                    Text {
                        objectName: "title"
                        textFormat: Text.PlainText
                        text: card.notification ? card.notification.title : ""
                        color: card.informative ? "#222A32" : "#E31F40"
                        font.family: ralewaySemiBold.status === FontLoader.Ready ? ralewaySemiBold.font.family : "Raleway"
                        font.weight: Font.DemiBold
                        font.pixelSize: 14 * uScale
                        elide: Text.ElideRight
                        Layout.maximumWidth: textArea.width - 40 * uScale
                    }
                    Text {
                        text: card.timeText
                        font.family: ralewaySemiBold.status === FontLoader.Ready ? ralewaySemiBold.font.family : "Raleway"
                        font.bold: true
                        font.pixelSize: 14 * uScale
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: card.originText
                        font.family: ralewayRegular.status === FontLoader.Ready ? ralewayRegular.font.family : "Raleway"
                        font.pixelSize: 12 * uScale
                        elide: Text.ElideRight
                        Layout.maximumWidth: textArea.width - 40 * uScale
                    }
                    Item {
                        visible: card.hasButton
                        Layout.preferredHeight: 50 * uScale
                        Layout.fillWidth: true
                        Button_rev1 {
                            id: promptButton
                            anchors.verticalCenter: parent.verticalCenter
                            height: parent.height * 0.7
                            width: Math.max(height * 3, implicitWidth)
                            text: card.hasButton && card.notification ? card.notification.buttonName : ""
                            enabled: card.hasButton && card.notification ? card.notification.buttonEnabled : false
                            RowClick {
                                button: promptButton
                                rowObject: card.notification
                                onClicked: function (notification) { notification.buttonPressed() }
                            }
                        }
                    }
                    ProgressBar_rev1 {
                        id: progressBar
                        visible: card.hasProgress && card.notification && card.notification.progressEnabled
                        value: card.hasProgress && card.notification ? card.notification.progress : 0
                        Layout.preferredWidth: textArea.width * 0.85
                        Layout.preferredHeight: 5 * uScale
                    }
                    Text {
                        id: message
                        objectName: "message"
                        textFormat: Text.PlainText
                        text: card.notification ? card.notification.message : ""
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: card.state === "expanded" ? 10 : 1
                        font.family: ralewayLight.status === FontLoader.Ready ? ralewayLight.font.family : "Raleway"
                        // The light face by its name: asked by weight, the letters Raleway
                        // lacks (Hebrew, Arabic) would come from a light face of the
                        // fallback family, which may lack them too and draw boxes.
                        font.styleName: "Light"
                        font.pixelSize: 11 * uScale
                        Layout.preferredWidth: textArea.width - 40 * uScale
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }
            }

            ColumnLayout {
                Layout.fillHeight: true
                Layout.fillWidth: false
                Layout.preferredWidth: 100 * uScale
                Layout.maximumWidth: 100 * uScale
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 55 * uScale
                    color: "white"
                    Text {
                        anchors.centerIn: parent
                        text: qsTr("CLEAR")
                        font.family: ralewayExtraBold.status === FontLoader.Ready ? ralewayExtraBold.font.family : "Raleway"
                        font.weight: Font.ExtraBold
                        font.pixelSize: 12 * uScale
                    }
                    MouseArea {
                        id: clearArea
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        RowClick {
                            button: clearArea
                            rowObject: card.notification
                            onClicked: function (notification) { notification.deleteSelf() }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: "#F3F3F3"
                    Column {
                        anchors.centerIn: parent
                        spacing: 4 * uScale
                        Image {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 14 * uScale
                            height: width
                            fillMode: Image.PreserveAspectFit
                            source: "qrc:/Images/GUI/Notifications/arrow_up.png"
                            opacity: card.state === "expanded" ? 1 : 0
                            visible: opacity > 0
                            Behavior on opacity {
                                NumberAnimation { easing.type: Easing.OutQuint }
                            }
                        }
                        // The way to the whole message (the causes a notice carries): a
                        // pill like the program's push buttons, the same size for both words.
                        Rectangle {
                            id: expandButton
                            objectName: "expandButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 64 * uScale
                            height: expandLabel.implicitHeight + 8 * uScale
                            radius: height / 2
                            color: expandArea.containsMouse ? Qt.tint(OstrelColors.buttonColor, "#40ffffff")
                                                            : OstrelColors.buttonColor
                            Behavior on color {
                                ColorAnimation { duration: 100 }
                            }
                            Text {
                                id: expandLabel
                                objectName: "expandLabel"
                                anchors.centerIn: parent
                                text: card.state === "expanded" ? qsTr("LESS") : qsTr("MORE")
                                color: OstrelColors.background
                                font.family: ralewayExtraBold.status === FontLoader.Ready ? ralewayExtraBold.font.family : "Raleway"
                                font.weight: Font.ExtraBold
                                font.pixelSize: 12 * uScale
                            }
                        }
                    }
                    MouseArea {
                        id: expandArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card.notification.setExpanded(card.state !== "expanded")
                    }
                }
            }
        }
    }
}
