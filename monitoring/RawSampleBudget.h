#pragma once

#include <cstddef>

// The memory that the raw samples of all plotted signals may take together, in the
// whole program: 256 MiB. A plotted signal element keeps its newest samples for value
// look-ups, and at 10 kHz its longest x range (1000 s) alone would take 150 MiB:
// without one budget, the 16 slots of a board's charts could take over 2 GiB. A slot is granted
// what its rate needs for the longest x range, but no more than a sixteenth of the
// budget (16 MiB, 1,040,447 samples: 104 s at 10 kHz, the whole 1000 s up to 1 kHz)
// and no more than is left. What is counted is all a buffer reserves for its samples:
// each sample's time and value, and the bit beside it that tells where the line
// breaks. Beside its share, a buffer holds up to a sixteenth as many late samples, at
// least 256 and at most 4,096 (4 to 64 KiB), until they take their places together.
// A buffer hands back its share when it goes.
class RawSampleBudget
{
public:
    static constexpr size_t TotalBytes = size_t(256) << 20;
    static constexpr size_t SampleBytes = 16;                 // a time in nanoseconds and a double
    static constexpr size_t SampleBits = SampleBytes * 8 + 1; // and whether the line breaks before it
    static constexpr int SlotsSharing = 16;
    static constexpr size_t SlotSamples = TotalBytes / SlotsSharing * 8 / SampleBits;
    static constexpr size_t Samples = SlotSamples * SlotsSharing;

    // The bytes a buffer of this many samples reserves: the samples, and their bits in
    // words of 64.
    static constexpr size_t bytesFor(size_t samples) { return samples * SampleBytes + (samples + 63) / 64 * 8; }

    // Grants up to wanted samples, at least one (a buffer always keeps its newest).
    static size_t claim(size_t wanted);
    static void release(size_t granted);
    // The samples granted to buffers that still exist.
    static size_t claimedSamples();
};
