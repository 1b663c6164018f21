import QtQuick
import QtTest

// A screen that shows nothing new costs nothing: while nothing changes, no screen runs
// an animation or a repeating timer, the screens the view stack keeps hidden behind
// the shown one never do, and the window draws no frame. (The log screen and the
// workspace need the program's managers: their own tests check them.)
TestCase {
    id: test
    name: "IdleScreens"
    when: windowShown

    property var window: null
    property var stack: null
    property int frames: 0

    function initTestCase() {
        const component = Qt.createComponent("qrc:/Qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(test)
        verify(window)
        tryVerify(function () { return window.applicationMenu !== null }, 30000)
        stack = findChild(window.contentItem, "viewStack")
        verify(stack)
        tryVerify(function () { return stack.currentPage !== null }, 30000)
        window.afterRendering.connect(countFrame)
    }

    function cleanupTestCase() {
        window.afterRendering.disconnect(countFrame)
        // Qt 6.4 crashes when a window is taken apart while one of its items holds the
        // focus, as the program knows.
        window.releaseFocus()
        window.visible = false
        window.destroy()
        wait(100)
    }

    function countFrame() {
        ++frames
    }

    function home() {
        return stack.cachedPages[window.homeScreen]
    }

    function tile(name) {
        const grid = home().tiles
        for (let i = 0; i < grid.count; ++i) {
            const cell = grid.itemAtIndex(i)
            if (cell && cell.children[0].name === name)
                return cell.children[0]
        }
        return null
    }

    // What an opening left running (the tab's slide, a tile's rise) ends within this.
    function settle() {
        for (let i = 0; i < 30 && animationProbe.running(window.contentItem).length > 0; ++i)
            wait(100)
        wait(200)
    }

    // The window draws no frame over a whole second within the given seconds: what a
    // change started has ended, and nothing goes on by itself.
    function quietWithin(seconds) {
        for (let second = 0; second < seconds; ++second) {
            frames = 0
            wait(1000)
            if (frames === 0)
                return true
        }
        return false
    }

    function test_screens_data() {
        return [
            { tag: "Global Settings" },
            { tag: "Device Updates" },
            { tag: "Hardware Setup" },
            { tag: "Bin list" },
            { tag: "Robot discovery" }
        ]
    }

    // Each screen as a user meets it: a click on its tile, with the pointer left
    // resting there, and the back tab after a while.
    function test_screens(data) {
        stack.moduleURI = ""
        stack.source = window.homeScreen
        const opening = tile(data.tag)
        verify(opening, "no tile " + data.tag)
        mouseMove(opening)
        mouseClick(opening)
        verify(stack.currentPage !== home(), data.tag + " did not open")
        const page = stack.currentPage
        settle()
        compare(animationProbe.running(page), [], "shown and left alone, " + data.tag + " still moves")
        compare(animationProbe.running(home()), [], "the hidden home screen moves behind " + data.tag)
        verify(quietWithin(10), data.tag + " keeps the window drawing while nothing on it changes")

        const back = findChild(window.applicationMenu, "backTab")
        mouseMove(back)
        mouseClick(back)
        compare(stack.currentPage, home())
        settle()
        compare(animationProbe.running(page), [], "hidden, " + data.tag + " still moves")
        compare(animationProbe.running(home()), [], "home moves with " + data.tag + " kept behind it")
        verify(quietWithin(10), "home keeps the window drawing with " + data.tag + " kept behind it")
    }
}
