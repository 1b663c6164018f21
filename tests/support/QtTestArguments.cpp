#include "QtTestArguments.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The options of QtTest (-help lists them) and of QGuiApplication that take the next
// argument as their value. Every other argument that starts with '-' is an option
// alone: -xml, -txt, -silent, -v2, -functions, -nocrashhandler...
constexpr std::array<std::string_view, 21> optionsWithValue{
    "-o",           "-eventdelay",      "-keydelay",     "-mousedelay",         "-maxwarnings",
    "-perfcounter", "-minimumvalue",    "-minimumtotal", "-iterations",         "-median",
    "-seed",        "-repeat",          "-platform",     "-platformpluginpath", "-platformtheme",
    "-plugin",      "-qwindowgeometry", "-qwindowicon",  "-qwindowtitle",       "-style",
    "-stylesheet"};

bool takesValue(std::string_view option)
{
    return std::find(optionsWithValue.begin(), optionsWithValue.end(), option) != optionsWithValue.end();
}

} // namespace

namespace halvora::test {

int firstNonOptionArgument(int argc, const char *const argv[])
{
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.empty() || argument.front() != '-')
            return index;
        if (takesValue(argument))
            ++index;
    }
    return argc;
}

} // namespace halvora::test
