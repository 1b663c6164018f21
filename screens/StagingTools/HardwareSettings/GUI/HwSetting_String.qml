import QtQuick
import com.ostrel 1.0
import ostrel.Util
import "../../../Qml/OstrelUI"

// A text row. The field is filled once from the row; every edit goes to the row,
// which stores it and judges it. The first three places of a tab are left out.
HwSetting_BaseContainer {
    id: row

    readonly property bool hiddenPlace: index <= 2

    visible: !hiddenPlace
    height: index < 2 ? 0 : 28 / 1080 * hRef
    title: modelData.name
    errorText: modelData.errorText
    reservesReason: !hiddenPlace
    controlWidth: 265 * uScale
    border.width: modelData.fieldState === HwSetting.Unchanged ? 0 : 1.5 * uScale
    border.color: modelData.fieldState === HwSetting.Error ? "#FF2D00" : "#126be0"

    FontLoader { id: ralewayLight; source: "qrc:/Fonts/Raleway/static/Raleway-Light.ttf" }

    control: Component {
        Item {
            MinimalTextField {
                id: field
                objectName: "textField"
                anchors.verticalCenter: parent.verticalCenter
                width: 240 * uScale
                height: 12 * uScale
                leftPadding: 12 * uScale
                topPadding: 0
                bottomPadding: 0
                font.family: ralewayLight.name
                font.pixelSize: 12 * uScale
                color: "black"
                selectByMouse: true
                mouseSelectionMode: TextInput.SelectCharacters
                echoMode: modelData.isPassword ? TextInput.PasswordEchoOnEdit : TextInput.Normal
                placeholderText: modelData.isPassword ? qsTr("Please enter a password") : ""
                // Format characters shown escaped: a name sent on unedited is never rewritten,
                // an edit stores what it shows.
                Component.onCompleted: text = ShownText.visible(modelData.stringValue)
                // Nothing typed is cut off: a text longer than the row takes is
                // refused with its reason beside the row, and the tab cannot be applied.
                onTextEdited: modelData.editingTextChanged(text)
                // A field that hides a password empties itself on the first key it gets
                // while not editing, Tab too: Tab moves on before the field sees it.
                Keys.onTabPressed: function (event) { field.moveFocus(true, event) }
                Keys.onBacktabPressed: function (event) { field.moveFocus(false, event) }
                function moveFocus(forward, event) {
                    const next = field.nextItemInFocusChain(forward)
                    if (next && next !== field)
                        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    event.accepted = true
                }
            }
            Rectangle {
                anchors.top: field.bottom
                x: field.x + field.leftPadding
                width: field.width * 0.8
                height: Math.max(1, 0.2 / 1080 * hRef)
                color: "#D3D3D4"
            }
        }
    }
}
