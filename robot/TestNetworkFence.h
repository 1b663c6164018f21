#pragma once

namespace ostrel::infra {

// Test runs set HALVORA_LOOPBACK_ONLY: a run then reaches no network of the machine's
// own. Multicast never leaves through loopback, so under it robot discovery asks only
// from a network namespace that the calling thread entered after the program started
// (one a test made for itself, with its own links and responders). Without the
// variable every network may be asked. Safe to call from any thread.
bool mayAskLocalNetworks();

} // namespace ostrel::infra
