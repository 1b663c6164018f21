import QtQuick
import QtQuick.Controls.Material as M

// Text from outside is shown as it is, never read as markup.
M.Label {
    textFormat: Text.PlainText
}
