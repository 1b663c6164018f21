// A harness that fails on purpose, for the check that the fuzz driver reports the input
// that made a harness fail: "segfault" writes to an address no program maps, "null"
// writes through a null pointer (undefined behaviour, which the sanitizers catch) and
// "abort" aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Through volatile pointers, so that the compiler can neither see the fault nor drop it.
void writeTo(std::uintptr_t address)
{
    volatile int *volatile target = reinterpret_cast<volatile int *>(address);
    *target = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto is = [&](const char *word) { return size == std::strlen(word) && std::memcmp(data, word, size) == 0; };
    if (is("segfault"))
        writeTo(16);
    if (is("null"))
        writeTo(0);
    if (is("abort"))
        std::abort();
    return 0;
}
