// tovik_mgba_trace: prints the ROM offsets of the instructions a ROM
// executes in mGBA, sorted, one hexadecimal number a line.
//   tovik_mgba_trace [--frames N] [--max-steps N] [--no-buttons] ROM
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/mgba_trace.h"

namespace {

// Returns the exit status for a bad command line, so that main can end with it: 2 here, against 1
// for a run that failed and 0 for one that worked.
int Usage()
{
    std::fputs("usage: tovik_mgba_trace [--frames N] [--max-steps N] [--no-buttons] ROM\n", stderr);
    return 2;
}

std::vector<uint8_t> ReadRom(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv)
{
    tovik::trace::TraceOptions options;
    std::string rom;
    // An option without its value ends in the usage text: with --frames last, `i + 1 < argc`
    // fails, and the leading dashes keep it from being taken for the ROM. A second path ends there
    // too, since `rom` is already set. Base 0 lets numbers be decimal or 0x hexadecimal.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
            options.frames = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--max-steps" && i + 1 < argc)
            options.maxSteps = std::strtoull(argv[++i], nullptr, 0);
        else if (arg == "--no-buttons")
            options.pressButtons = false;
        else if (rom.empty() && !arg.starts_with("--"))
            rom = arg;
        else
            return Usage();
    }
    if (rom.empty())
        return Usage();
    try {
        // The whole list is built before the first line is printed, so a ROM that cannot be opened
        // or run leaves standard output empty.
        for (uint32_t offset : tovik::trace::ExecutedStarts(ReadRom(rom), options))
            std::printf("%X\n", unsigned(offset));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovik_mgba_trace: %s\n", e.what());
        return 1;
    }
    return 0;
}
