// Runs a fuzz harness without libFuzzer, for the builds whose compiler has none (the
// test suite's): every seed as it is, then changed seeds until the time is up. It
// takes libFuzzer's form of arguments, so that one command line runs either build:
//
//   fuzz_Harness [-max_total_time=SECONDS] [SEED FOLDER OR FILE...]
//
// A failing input is printed in base64 on standard error before the program dies; a
// file holding it, given as the only argument, runs it alone.
#include "FuzzInputs.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// AddressSanitizer's runtime, when the build links it: GCC names it by a macro, clang by
// a feature. Its header ships with GCC in every build, the runtime only with the flag.
#if defined(__SANITIZE_ADDRESS__)
#define HALVORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORA_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef HALVORA_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

// The input in the harness's hands, for the report of a failure.
const FuzzInputs::Bytes *current = nullptr;

void writeAll(const char *text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= std::size_t(written);
    }
}

// Only what may run in a signal handler or a dying sanitizer.
void reportCurrentInput()
{
    if (!current)
        return;
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char line[96];
    const int head = std::snprintf(line, sizeof line, "\nThe failing input (%zu bytes, base64):\n", current->size());
    writeAll(line, std::size_t(head));
    const FuzzInputs::Bytes &bytes = *current;
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16
                                    | (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0)
                                    | (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        line[used++] = digits[(group >> 18) & 63];
        line[used++] = digits[(group >> 12) & 63];
        line[used++] = i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        line[used++] = i + 2 < bytes.size() ? digits[group & 63] : '=';
        if (used >= 76) {
            line[used++] = '\n';
            writeAll(line, used);
            used = 0;
        }
    }
    line[used++] = '\n';
    writeAll(line, used);
    current = nullptr;
}

void onFatalSignal(int signal)
{
    reportCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void run(const FuzzInputs::Bytes &bytes)
{
    current = &bytes;
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    current = nullptr;
}

} // namespace

// UndefinedBehaviorSanitizer ends the program without the death callback where it is a
// runtime of its own (GCC's), so it aborts instead, which the handler of SIGABRT
// reports. Options given in UBSAN_OPTIONS still win; without the sanitizer, nothing
// calls this.
extern "C" const char *__ubsan_default_options()
{
    return "abort_on_error=1";
}

int main(int argc, char **argv)
{
    double seconds = 0;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-max_total_time=", 16) == 0)
            seconds = std::atof(argv[i] + 16);
        else if (argv[i][0] != '-')
            paths.emplace_back(argv[i]);
    }
    // Traps and aborts end the program unreported; AddressSanitizer reports the
    // faults it handles itself and calls back before it ends the program.
    for (const int signal : {SIGABRT, SIGILL, SIGTRAP})
        std::signal(signal, onFatalSignal);
#ifdef HALVORA_ADDRESS_SANITIZER
    __sanitizer_set_death_callback(reportCurrentInput);
#else
    for (const int signal : {SIGFPE, SIGBUS, SIGSEGV})
        std::signal(signal, onFatalSignal);
#endif
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    FuzzInputs inputs;
    std::string failedPath;
    if (!inputs.addSeeds(paths, &failedPath)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], failedPath.c_str());
        return 2;
    }
    for (const FuzzInputs::Bytes &seed : inputs.seeds())
        run(seed);
    std::size_t changed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        run(inputs.next());
        ++changed;
    }
    std::printf("%zu seeds and %zu changed inputs in %.0f s: no failure\n", inputs.seeds().size(), changed, seconds);
    return 0;
}
