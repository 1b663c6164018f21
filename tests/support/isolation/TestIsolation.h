#pragma once

namespace halvora::test {

// Whether this program made folders of its own at its start (it was started by hand,
// not by the kit or by a test of it), and so removes them when a stop signal comes.
bool runOwnsItsFolders();

} // namespace halvora::test
