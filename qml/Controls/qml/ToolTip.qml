import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

// A tool tip of text from outside: drawn as plain text. The style's own draws in the
// automatic format, which shows markup and fetches the sources of its images.
M.ToolTip {
    id: control

    contentItem: Text {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: control.Material.foreground
    }
}
