// Reading the ROM, its symbol file and an emulator's log.
#include "hints/export_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "engine/errors.h"
#include "engine/posix_file.h"
#include "gb/rom_place.h"
#include "hints/code_data_log.h"

namespace tovik {
namespace {

// The bank numbers of a symbol file take at most four hex digits.
constexpr uint64_t kMaxRomSize = uint64_t(0x10000) * kRomBankSize;

// Runs `read`; an I/O error it throws names `path`.
template <typename Read>
auto Naming(const std::string& path, Read read)
{
    try {
        return read();
    } catch (const EInOutError& error) {
        throw EInOutError(error.Code(), path);
    }
}

std::vector<uint8_t> ReadRom(const std::string& path)
{
    File file = File::OpenForReading(path);
    const uint64_t size = file.Size();
    if (size == 0)
        throw EInOutError(kReadPastEndCode);
    if (size > kMaxRomSize)
        throw std::runtime_error(path + ": la ROM supera 65536 banchi da 16 KiB: troppo grande per i sorgenti");
    std::vector<uint8_t> rom(static_cast<size_t>(size));
    size_t done = 0;
    while (done < rom.size()) {
        const size_t n = file.ReadAt(rom.data() + done, rom.size() - done, done);
        if (n == 0)
            throw EInOutError(kReadPastEndCode);  // the file shrank under us
        done += n;
    }
    file.Close();
    return rom;
}

// The symbol file: the one given, or "<ROM without extension>.sym" beside
// the ROM when there is one.
void ReadSymbols(const ExportInputPaths& options, ExportInputs& inputs)
{
    if (options.noSymbols)
        return;
    std::string path = options.symbolPath;
    if (!options.symbolPathGiven) {
        std::filesystem::path beside = options.romPath;
        beside.replace_extension(".sym");
        path = beside.string();
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
            return;
    }
    SymbolFileContents contents = Naming(path, [&] { return ReadSymbolFile(path); });
    inputs.given = std::move(contents.names);
    AddRangeHints(inputs.hints, contents.ranges, inputs.rom.size());
}

void AddHints(ExportInputs& inputs, const CodeHints& more)
{
    if (inputs.hints.Empty())
        inputs.hints.flags.assign(inputs.rom.size(), 0);
    for (size_t i = 0; i < inputs.rom.size() && i < more.flags.size(); ++i)
        inputs.hints.flags[i] |= more.flags[i];
    std::vector<RamCode>& ramCode = inputs.hints.ramCode;
    ramCode.insert(ramCode.end(), more.ramCode.begin(), more.ramCode.end());
    std::sort(ramCode.begin(), ramCode.end());
    ramCode.erase(std::unique(ramCode.begin(), ramCode.end()), ramCode.end());
    std::vector<uint32_t>& seen = inputs.hints.seenTiles;
    seen.insert(seen.end(), more.seenTiles.begin(), more.seenTiles.end());
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
}

// What an emulator's log and a run of the ROM saw run and read join the
// symbol file's ranges. The log is read first: a bad one fails before the
// run's wait.
void ReadLogAndRun(const ExportInputPaths& options, ExportInputs& inputs)
{
    if (!options.codeDataLogPath.empty()) {
        const std::string& path = options.codeDataLogPath;
        AddHints(inputs, Naming(path, [&] { return ReadCodeDataLog(path, inputs.rom); }));
    }
    if (options.runRom)
        AddHints(inputs, options.runRom(inputs.rom));
}

} // namespace

ExportInputs ReadExportInputs(const ExportInputPaths& options)
{
    ExportInputs inputs;
    inputs.rom = Naming(options.romPath, [&] { return ReadRom(options.romPath); });
    ReadSymbols(options, inputs);
    ReadLogAndRun(options, inputs);
    return inputs;
}

} // namespace tovik
