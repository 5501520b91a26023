// Place texts and what a typed place means.
#include "explorer/model/places.h"

#include "gb/rom_place.h"

namespace tovik::explorer {
namespace {

// Turns ROM offsets into place text and typed places back into offsets. ParsePlace trims its
// input, reads each number through Hex, fills in a bank when none was typed, and checks the result
// against the ROM's size.
std::optional<uint32_t> Hex(std::string_view text, size_t maxDigits)
{
    // Callers pass a limit of 4 digits, so `value` cannot overflow; an empty part, as in ":4A12",
    // is refused here too.
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::string PlaceText(uint32_t offset)
{
    std::string text;
    AppendPlace(text, RomPlace::At(offset));  // as labels, comments and the .sym write it
    return text;
}

std::optional<uint32_t> ParsePlace(std::string_view text, uint32_t currentBank, uint64_t romSize)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // Only one leading "$" is dropped: "$01:4A12" is read, while "01:$4A12" fails in Hex.
    if (text.starts_with('$'))
        text.remove_prefix(1);
    std::optional<uint32_t> bank;
    std::optional<uint32_t> address;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        bank = Hex(text.substr(0, colon), 4);
        address = Hex(text.substr(colon + 1), 4);
        if (!bank || !address)
            return std::nullopt;
    } else {
        address = Hex(text, 4);
        if (!address)
            return std::nullopt;
        // With bank 3 current, "4A12" means 03:4A12 and "0150" still means 00:0150.
        bank = *address < kSwitchableStart ? 0 : (currentBank == 0 ? 1 : currentBank);
    }
    if (*address >= kRomSpaceEnd)
        return std::nullopt;
    const uint64_t offset = RomPlace{*bank, uint16_t(*address)}.Offset();
    // Checked before the narrowing below, so the cast only sees offsets inside the ROM.
    if (offset >= romSize)
        return std::nullopt;
    return uint32_t(offset);
}

} // namespace tovik::explorer
