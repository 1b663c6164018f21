#pragma once

class QQuickWindow;

namespace halvora::startup {

// Takes a QML window's scene apart while the window still exists: the items the QML
// declared in it go first, then whatever Qt handed to deleteLater() meanwhile.
//
// Why: a view that drops its delegates while it is destroyed gives them to the
// application object and deletes them later (Qt 6.4 does so, so that they are not
// leaked). After the event loop has ended that "later" is the application object's
// own destructor, long after the window. A delegate that holds a graphical effect
// keeps a second reference to the window in its items, so those items then read the
// freed window as they go.
void takeApartScene(QQuickWindow *window);

} // namespace halvora::startup
