#pragma once

class QQuickWindow;

// Where the pointer rests before a window picture is taken: off the window's content,
// as a user's rests before pointing at anything. The screen's own pointer starts in its
// middle, where it would rest on whatever a screen shows there and bring up its hover
// look and tool tip. Main thread only.
namespace RestingPointer {

// Moves the screen's pointer out of the window where the screen leaves room beside
// it, else onto the window's last pixel (its frame), and lets the window take the move.
void moveOffContent(QQuickWindow *window);

} // namespace RestingPointer
