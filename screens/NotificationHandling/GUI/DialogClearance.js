.pragma library

// Where the notification popup stands while dialogs are open below it: clear of each
// dialog's title line (with its close button) and its row of buttons, so that the
// popup on top never hides what the dialog asks nor the controls that answer it.
// Rectangles are in the window overlay's coordinates. Called from bindings, which
// follow every property the functions read.

// The popup's rectangle as its owner stands it, before it gives way.
function standing(frame, overlay) {
    var rect = Qt.rect(frame.x, frame.standY, frame.width, frame.fullHeight)
    if (!overlay || !frame.parent)
        return rect
    // The window's size moves the popup's parent without a change the mapping sees.
    overlay.width
    overlay.height
    var at = frame.parent.mapToItem(overlay, frame.x, frame.standY)
    return Qt.rect(at.x, at.y, rect.width, rect.height)
}

// The title lines and the rows of buttons of the dialogs shown in the overlay, but for
// the popup's own: each dialog's header and footer less their padding, which holds
// nothing to read or press. A dialog's item is a page with a header and a footer;
// other items there (dimming, tool tips without either) have none.
function dialogBars(overlay, own) {
    var bars = { titles: [], buttons: [] }
    if (!overlay)
        return bars
    var children = overlay.children
    for (var i = 0; i < children.length; ++i) {
        var dialog = children[i]
        if (dialog === own || dialog.header === undefined || !dialog.visible)
            continue
        var title = barOf(dialog, dialog.header)
        if (title)
            bars.titles.push(title)
        var buttons = barOf(dialog, dialog.footer)
        if (buttons)
            bars.buttons.push(buttons)
    }
    return bars
}

function barOf(dialog, bar) {
    if (!bar || !bar.visible || bar.width <= 0 || bar.height <= 0)
        return null
    var top = bar.topPadding > 0 ? bar.topPadding : 0
    var bottom = bar.bottomPadding > 0 ? bar.bottomPadding : 0
    return Qt.rect(dialog.x + bar.x, dialog.y + bar.y + top, bar.width, Math.max(0, bar.height - top - bottom))
}

// The stretches of the standing rectangle, top to bottom, that no bar beside it crosses.
function stretchesClearOf(standing, bars) {
    var stretches = [[standing.y, standing.y + standing.height]]
    for (var i = 0; i < bars.length; ++i) {
        var bar = bars[i]
        if (bar.x >= standing.x + standing.width || bar.x + bar.width <= standing.x)
            continue
        var cut = []
        for (var j = 0; j < stretches.length; ++j) {
            var top = stretches[j][0]
            var bottom = stretches[j][1]
            if (bar.y >= bottom || bar.y + bar.height <= top) {
                cut.push([top, bottom])
                continue
            }
            if (bar.y > top)
                cut.push([top, bar.y])
            if (bar.y + bar.height < bottom)
                cut.push([bar.y + bar.height, bottom])
        }
        stretches = cut.sort(function (a, b) { return a[0] - b[0] })
    }
    return stretches
}

// Where the popup stands: the first stretch from the top, clear of every title line
// and row of buttons, that is at least the minimum high (the popup's head and a whole
// card); else the first such stretch clear of the buttons alone; else the tallest
// stretch clear of the buttons, in which the cards scroll. The buttons that answer a
// dialog are never hidden; the standing rectangle when nothing crosses it.
function room(standing, bars, minimum) {
    var attempts = [stretchesClearOf(standing, bars.titles.concat(bars.buttons)),
                    stretchesClearOf(standing, bars.buttons)]
    for (var a = 0; a < attempts.length; ++a) {
        for (var k = 0; k < attempts[a].length; ++k) {
            var stretch = attempts[a][k]
            if (stretch[1] - stretch[0] >= minimum)
                return Qt.rect(standing.x, stretch[0], standing.width, stretch[1] - stretch[0])
        }
    }
    var tallest = null
    for (var t = 0; t < attempts[1].length; ++t) {
        if (!tallest || attempts[1][t][1] - attempts[1][t][0] > tallest[1] - tallest[0])
            tallest = attempts[1][t]
    }
    return tallest ? Qt.rect(standing.x, tallest[0], standing.width, tallest[1] - tallest[0]) : standing
}

// Whether the keyboard is held in another popup (a dialog) as the popup opens.
function keyboardInAnotherPopup(holder, overlay) {
    for (var item = holder; item && overlay; item = item.parent) {
        if (item === overlay)
            return true
    }
    return false
}
