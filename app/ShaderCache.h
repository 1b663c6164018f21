#pragma once

#include <QString>

namespace halvora::startup {

// Chooses where the graphics driver keeps the shaders it compiles, before the window
// system starts: in the program's own cache folder, unless the user chose a place (or
// none) for it. On a disk without room the cache is turned off for this start: the
// driver maps its cache's index and writes into it, and a write the full disk cannot
// hold ends the program with SIGBUS at its first frame. Returns what the user is told
// then (also written to standard error, as the log may not be writable), or nothing.
QString chooseShaderCache();

// What the last choice told the user; empty when the cache is kept.
QString shaderCacheNotice();

// The free space a start wants beside the shader cache to keep one.
inline constexpr qint64 kShaderCacheRoom = 64LL * 1024 * 1024;

} // namespace halvora::startup
