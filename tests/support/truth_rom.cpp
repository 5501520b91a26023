// Builds the truth ROMs with sdcc's tools and reads each byte's role from the
// linker's listings.
#include "tests/support/truth_rom.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/hex_text.h"

#ifndef TOVIK_TRUTH_DIR
#error "TOVIK_TRUTH_DIR must name the folder of the truth sources"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace tovik::test {

namespace {

// One source of a truth ROM and the bank its code and constants go to.
struct Source {
    const char* file;
    uint32_t bank;
};

struct Recipe {
    const char* name;
    std::vector<Source> sources;
    uint32_t switchedBanks;  // banks 1..N hold code (area _CODE_N)
    uint32_t romSize;
    bool ofTheAnalysis = true;  // one of TruthRomNames(): the code/data analysis is measured on it
};

// Where Debian's sdcc keeps its library's sources. A truth ROM compiles the
// modules it needs from them itself, so that their listings give the truth
// of the runtime's bytes too.
#define SDCC_LIBRARY "/usr/share/sdcc/lib/src/"

// crt0.s comes first: it orders the areas and holds the vectors and header.
const std::vector<Recipe> kRecipes = {
    {"game", {{"crt0.s", 0}, {"game.c", 0}, {"bank1.c", 1}, {"bank2.c", 2}}, 2, 0x10000},
    {"idioms", {{"crt0.s", 0}, {"idioms.s", 0}}, 2, 0x10000},
    {"runtime", {{"crt0.s", 0}, {"runtime.s", 0}}, 2, 0x10000},
    {"graphics", {{"crt0.s", 0}, {"gfx.c", 0}, {"gfx_data.c", 1}}, 1, 0x10000, false},
    // The same tiles copied by code of other shapes.
    {"tiles_index", {{"crt0.s", 0}, {"tiles_index.c", 0}, {"gfx_data.c", 1}}, 1, 0x10000, false},
    {"tiles_volatile", {{"crt0.s", 0}, {"tiles_volatile.c", 0}, {"gfx_data.c", 1}}, 1, 0x10000, false},
    {"tiles_calls", {{"crt0.s", 0}, {"tiles_calls.c", 0}, {"gfx_data.c", 1}}, 1, 0x10000, false},
    {"arithmetic",
     {{"crt0.s", 0},
      {"arith.c", 0},
      {"arith_bank1.c", 1},
      {"arith_bank2.c", 2},
      {SDCC_LIBRARY "_mullong.c", 0},
      {SDCC_LIBRARY "_divslong.c", 0},
      {SDCC_LIBRARY "_divulong.c", 0},
      {SDCC_LIBRARY "_modslong.c", 0},
      {SDCC_LIBRARY "_modulong.c", 0},
      {SDCC_LIBRARY "_fsadd.c", 0},
      {SDCC_LIBRARY "_fssub.c", 0},
      {SDCC_LIBRARY "_fsmul.c", 0},
      {SDCC_LIBRARY "_fsdiv.c", 0},
      {SDCC_LIBRARY "_fslt.c", 0},
      {SDCC_LIBRARY "_fs2slong.c", 0},
      {SDCC_LIBRARY "_fs2ulong.c", 0},
      {SDCC_LIBRARY "_slong2fs.c", 0},
      {SDCC_LIBRARY "_ulong2fs.c", 0},
      {SDCC_LIBRARY "_uchar2fs.c", 0},
      {SDCC_LIBRARY "qsort.c", 0},
      {SDCC_LIBRARY "sm83/mul.s", 0}},
     2,
     0x10000},
};

// Where the linker puts the areas: code after the header, variables at the
// start of work RAM, bank N's code at bank N's window (sdldgb's banked
// addresses carry the bank above 0xFFFF).
constexpr uint32_t kCodeBase = 0x150;
constexpr uint32_t kDataBase = 0xC000;

std::string HexNumber(uint32_t value)
{
    return "0x" + Hex(value);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a tool with its output in `log`; throws with that output on failure.
void Run(const std::vector<std::string>& args, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(args[0] + " cannot be started (package sdcc installed?)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed for " + args[0]);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& arg : args)
            command += arg + " ";
        throw std::runtime_error("failed: " + command + "\n" + ReadText(log));
    }
}

const Recipe& FindRecipe(const std::string& name)
{
    for (const Recipe& recipe : kRecipes) {
        if (name == recipe.name)
            return recipe;
    }
    throw std::runtime_error("no truth ROM named " + name);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Assembles or compiles one source into workDir/<stem>.rel, leaving the
// .lst listing beside it for the linker to update.
fs::path Compile(const Source& source, const fs::path& workDir)
{
    const fs::path input = fs::path(TOVIK_TRUTH_DIR) / source.file;  // an absolute file stays as it is
    const std::string stem = fs::path(source.file).stem().string();
    const fs::path rel = workDir / (stem + ".rel");
    const fs::path log = workDir / (stem + ".log");
    if (EndsWith(source.file, ".s")) {
        // The options sdcc itself passes: listing, no pages, symbols apart.
        Run({"sdasgb", "-plosgffw", rel.string(), input.string()}, log);
        return rel;
    }
    std::vector<std::string> args = {"sdcc", "-msm83", "-c", "-I" TOVIK_TRUTH_DIR};
    if (source.bank != 0) {
        const std::string area = "CODE_" + std::to_string(source.bank);
        args.insert(args.end(), {"--codeseg", area, "--constseg", area});
    }
    args.insert(args.end(), {"-o", rel.string(), input.string()});
    Run(args, log);
    return rel;
}

// The file the listing's line numbers count in: the .s as written, or the
// .asm sdcc made from a .c.
std::string AssemblerSourceName(const fs::path& object)
{
    const std::string stem = object.stem().string();
    for (const Recipe& recipe : kRecipes) {
        for (const Source& source : recipe.sources) {
            if (fs::path(source.file).stem() == stem)
                return EndsWith(source.file, ".s") ? fs::path(source.file).filename().string() : stem + ".asm";
        }
    }
    return stem + ".asm";
}

bool IsHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c));
}

uint32_t HexValue(const std::string& text, size_t at, size_t count)
{
    return uint32_t(std::stoul(text.substr(at, count), nullptr, 16));
}

// The columns of a listing line: 6 spaces, a 6-digit address, a space, up
// to 7 bytes as "XX " pairs, the source line number and the source text.
// A long directive continues on lines with the address column blank.
constexpr size_t kAddressColumn = 6;
constexpr size_t kBytesColumn = 13;
constexpr size_t kMaxBytesPerLine = 7;

bool BlankBefore(const std::string& line, size_t column)
{
    if (line.size() < column)
        return false;
    for (size_t i = 0; i < column; ++i) {
        if (line[i] != ' ')
            return false;
    }
    return true;
}

std::vector<uint8_t> BytesOf(const std::string& line)
{
    std::vector<uint8_t> bytes;
    for (size_t at = kBytesColumn; bytes.size() < kMaxBytesPerLine; at += 3) {
        if (at + 2 > line.size() || !IsHexDigit(line[at]) || !IsHexDigit(line[at + 1]))
            break;
        if (at + 2 < line.size() && line[at + 2] != ' ')
            break;
        bytes.push_back(uint8_t(HexValue(line, at, 2)));
    }
    return bytes;
}

// The source's line number after the bytes column, and the source text.
struct SourceLine {
    std::string number;
    std::string text;
};

SourceLine SourceOf(const std::string& line)
{
    size_t at = kBytesColumn + 3 * kMaxBytesPerLine;
    while (at < line.size() && line[at] == ' ')
        ++at;
    const size_t first = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    return {line.substr(first, at - first), at < line.size() ? line.substr(at + 1) : std::string()};
}

bool IsLabelChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.';
}

// An instruction line, as opposed to a directive (.db, .dw, .ascii, ...):
// the first word after any labels does not start with a dot.
bool IsInstruction(const std::string& source)
{
    size_t at = 0;
    for (;;) {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at])))
            ++at;
        size_t end = at;
        while (end < source.size() && IsLabelChar(source[end]))
            ++end;
        if (end < source.size() && source[end] == ':' && end > at) {
            at = end + 1;
            if (at < source.size() && source[at] == ':')
                ++at;
            continue;
        }
        return at < source.size() && source[at] != '.';
    }
}

class ListingReader {
public:
    ListingReader(const std::string& fileName, std::span<const uint8_t> rom, Truth& truth)
        : fileName_(fileName), rom_(rom), truth_(truth)
    {
    }

    void Line(const std::string& line)
    {
        if (BlankBefore(line, kBytesColumn)) {
            Continue(line);
            return;
        }
        if (!BlankBefore(line, kAddressColumn) || line.size() <= kBytesColumn)
            return;
        for (size_t i = kAddressColumn; i < kBytesColumn - 1; ++i) {
            if (!IsHexDigit(line[i]))
                return;  // a value column (symbol = value) or no address
        }
        if (line[kBytesColumn - 1] != ' ')
            return;
        next_ = HexValue(line, kAddressColumn, 6);
        const std::vector<uint8_t> bytes = BytesOf(line);
        if (bytes.empty())
            return;  // a label, .org, .area, or .ds (which writes nothing)
        const SourceLine source = SourceOf(line);
        sourceNumber_ = source.number;
        instruction_ = IsInstruction(source.text);
        truth_.sources.push_back(fileName_ + ":" + source.number + ": " + source.text);
        if (instruction_ && bytes.size() > 3)
            Fail("an instruction of more than 3 bytes");
        Place(bytes, instruction_);
    }

private:
    // A directive's further bytes, on a line of their own.
    void Continue(const std::string& line)
    {
        const std::vector<uint8_t> bytes = BytesOf(line);
        if (bytes.empty())
            return;
        if (instruction_)
            Fail("bytes continue an instruction");
        Place(bytes, false);
    }

    void Place(const std::vector<uint8_t>& bytes, bool instruction)
    {
        const uint32_t source = uint32_t(truth_.sources.size() - 1);
        for (size_t i = 0; i < bytes.size(); ++i, ++next_) {
            const uint32_t offset = RomOffsetOfListed(next_);
            if (offset == UINT32_MAX || offset >= rom_.size())
                Fail("byte at " + HexNumber(next_) + " outside the ROM");
            if (rom_[offset] != bytes[i])
                Fail("byte at " + HexNumber(next_) + " differs from the ROM's at " + HexNumber(offset));
            if (truth_.source[offset] != Truth::kNoSource)
                Fail("byte at " + HexNumber(next_) + " listed twice");
            truth_.role[offset] = !instruction ? TruthRole::Data : i == 0 ? TruthRole::Start : TruthRole::Inside;
            truth_.source[offset] = source;
        }
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error(fileName_ + ":" + sourceNumber_ + ": " + what);
    }

    std::string fileName_;
    std::span<const uint8_t> rom_;
    Truth& truth_;
    std::string sourceNumber_;  // of the last line with bytes
    uint32_t next_ = 0;          // listed address of the next byte
    bool instruction_ = false;  // the last addressed line was an instruction
};

} // namespace

std::string Truth::Where(uint32_t offset) const
{
    return source[offset] == kNoSource ? "fill" : sources[source[offset]];
}

std::vector<std::string> TruthRomNames()
{
    std::vector<std::string> names;
    for (const Recipe& recipe : kRecipes)
        if (recipe.ofTheAnalysis)
            names.push_back(recipe.name);
    return names;
}

uint32_t RomOffsetOfListed(uint32_t address)
{
    if (address < 0x8000)
        return address;
    const uint32_t bank = address >> 16;
    const uint32_t inBank = address & 0xFFFF;
    if (bank == 0 || inBank < 0x4000 || inBank >= 0x8000)
        return UINT32_MAX;
    return bank * 0x4000 + (inBank & 0x3FFF);
}

Truth FillTruth(size_t size)
{
    Truth truth;
    truth.role.assign(size, TruthRole::Data);
    truth.source.assign(size, Truth::kNoSource);
    return truth;
}

void ReadListing(const std::string& text, const std::string& fileName, std::span<const uint8_t> rom, Truth& truth)
{
    ListingReader reader(fileName, rom, truth);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        reader.Line(line);
        begin = end + 1;
    }
}

TruthRom BuildTruthRom(const std::string& name, const fs::path& workDir)
{
    const Recipe& recipe = FindRecipe(name);
    fs::create_directories(workDir);
    std::vector<std::string> link = {"sdldgb", "-n", "-m", "-u", "-i", (workDir / (name + ".ihx")).string(),
                                     "-b", "_CODE=" + HexNumber(kCodeBase), "-b", "_DATA=" + HexNumber(kDataBase)};
    std::vector<fs::path> objects;
    for (const Source& source : recipe.sources)
        objects.push_back(Compile(source, workDir));
    for (uint32_t bank = 1; bank <= recipe.switchedBanks; ++bank) {
        link.push_back("-b");
        link.push_back("_CODE_" + std::to_string(bank) + "=" + HexNumber((bank << 16) | 0x4000));
    }
    for (const fs::path& object : objects)
        link.push_back(object.string());
    Run(link, workDir / (name + "-link.log"));
    const fs::path image = workDir / (name + ".gb");
    Run({"makebin", "-s", std::to_string(recipe.romSize), (workDir / (name + ".ihx")).string(), image.string()},
        workDir / (name + "-makebin.log"));

    TruthRom result;
    result.name = name;
    const std::string bytes = ReadText(image);
    result.rom.assign(bytes.begin(), bytes.end());
    if (result.rom.size() != recipe.romSize)
        throw std::runtime_error(image.string() + " is not " + std::to_string(recipe.romSize) + " bytes");
    result.truth = FillTruth(result.rom.size());
    for (const fs::path& object : objects) {
        const fs::path listing = fs::path(object).replace_extension(".rst");
        ReadListing(ReadText(listing), AssemblerSourceName(object), result.rom, result.truth);
    }
    return result;
}

} // namespace tovik::test
