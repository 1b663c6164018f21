#pragma once

// How the process takes memory from the system; set before any other thread starts.
namespace halvora::startup {

// glibc's allocator gives each thread that contends for memory an arena of its own,
// up to eight for each core, and reserves 64 MiB of address space for each: with the
// program's threads (the window's, the render and pool threads, the streams' readers)
// that reserved over 2 GiB that was never used, so that an address space limited to
// 3 GiB was spent before the charts took their samples. A few arenas serve these
// threads as well.
void prepareMemory();

} // namespace halvora::startup
