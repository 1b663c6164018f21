#pragma once

// How the program's windows are drawn; set before the application object is made.
namespace halvora::startup {

// Every window is drawn on its own thread, the window's (Qt's "basic" render loop).
//
// Qt 6.4 keeps each thread's FreeType faces, and the FreeType library they belong to,
// in tables of that thread, but hands font engines between threads: a window's text
// is laid out on the window's thread, and its glyphs are drawn, cached (sharing the
// engines' faces) and let go of on a render thread, which also loads fallback fonts
// for text that it shapes. A face that another thread than its own lets go of last is
// freed but stays in its own thread's table, and the next text in it reads freed
// memory; the other thread may instead close its own library while its faces are
// still in use, which crashes when that thread ends. With one thread drawing, every
// face is made, used and freed on it.
void prepareRendering();

} // namespace halvora::startup
