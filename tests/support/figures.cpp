// Figures of a ROM map against the truth, and the list of its misses.
#include "tests/support/figures.h"

#include <stdexcept>

#include "tests/support/hex_text.h"

namespace tovik::test {

namespace {

// Cuts blanks from both ends only; the carriage return is among them, so lines ending in CR LF
// read like those ending in LF.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    // An all-blank line must leave here, since substr from npos would throw.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

Figures Measure(const RomMap& map, const Truth& truth)
{
    // Both arrays are checked before the loop, which reads them with the one index it takes from
    // the truth.
    if (map.role.size() != truth.role.size() || map.label.size() != truth.role.size())
        throw std::invalid_argument("the map and the truth cover different sizes");
    Figures figures;
    figures.bytes = truth.role.size();
    for (size_t i = 0; i < truth.role.size(); ++i) {
        const bool startHere = map.role[i] == ByteRole::Start;
        const bool dataHere = map.role[i] == ByteRole::Data;
        // A bool adds 0 or 1, so each byte is counted without a branch.
        figures.writtenAsData += dataHere;
        figures.labels += map.label[i] != LabelKind::None;
        if (truth.role[i] == TruthRole::Start) {
            ++figures.starts;
            figures.startsFound += startHere;
        } else if (truth.role[i] == TruthRole::Data) {
            ++figures.data;
            figures.dataKept += dataHere;
        }
    }
    return figures;
}

Truth ReadExecutedStarts(std::istream& in, size_t romSize)
{
    Truth truth;
    truth.role.assign(romSize, TruthRole::Unknown);
    truth.source.assign(romSize, Truth::kNoSource);
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t used = 0;
        unsigned long offset = 0;
        // stoul throws when it finds no digits or the value overflows. Setting used to 0 sends
        // both cases to the error below, because the line is not empty here.
        try {
            offset = std::stoul(line, &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        // stoul stops quietly at the first character it can't use: "12G" gives used 2 of 3. It
        // also accepts a sign and would wrap "-1" to a huge offset, so signs are refused by hand.
        if (used != line.size() || line[0] == '-' || line[0] == '+')
            throw std::runtime_error("line " + std::to_string(number) + ": not a hexadecimal offset: " + line);
        if (offset >= romSize)
            throw std::runtime_error("line " + std::to_string(number) + ": offset " + line + " past the ROM");
        // An offset listed twice just sets the same role again.
        truth.role[offset] = TruthRole::Start;
    }
    return truth;
}

std::string DescribeMisses(const RomMap& map, const Truth& truth, size_t limit)
{
    std::string text;
    size_t count = 0;
    // Counts past the limit too, so that the closing line can tell how many were left out.
    auto add = [&](uint32_t offset, const std::string& what) {
        if (count++ < limit)
            text += BankAddress(offset) + " " + what + " (" + truth.Where(offset) + ")\n";
    };
    for (uint32_t i = 0; i < truth.role.size(); ++i) {
        if (truth.role[i] == TruthRole::Start && map.role[i] != ByteRole::Start) {
            add(i, map.role[i] == ByteRole::Data ? "start written as data" : "start inside another instruction");
        } else if (truth.role[i] == TruthRole::Data && map.role[i] != ByteRole::Data &&
                   (i == 0 || truth.role[i - 1] != TruthRole::Data || map.role[i - 1] == ByteRole::Data)) {
            // Only the first byte of a run gets here. With true data at 0x10-0x13 and only 0x12
            // kept as data, 0x10 reports 2 bytes and 0x13 reports 1.
            uint32_t end = i;
            while (end < truth.role.size() && truth.role[end] == TruthRole::Data && map.role[end] != ByteRole::Data)
                ++end;
            add(i, "data decoded as code, " + std::to_string(end - i) + " bytes");
        }
    }
    if (count > limit)
        text += "... and " + std::to_string(count - limit) + " more\n";
    return text;
}

} // namespace tovik::test
