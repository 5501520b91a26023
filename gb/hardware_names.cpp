// The table of hardware register names and the include file built from it.
#include "gb/hardware_names.h"

#include <array>
#include <iterator>

#include "engine/hex.h"
#include "gb/memory_map.h"

namespace tovik {
namespace {

constexpr bool SortedByAddress()
{
    for (size_t i = 1; i < std::size(kHardwareRegisters); ++i)
        if (kHardwareRegisters[i - 1].address >= kHardwareRegisters[i].address)
            return false;
    return true;
}
static_assert(SortedByAddress(), "HardwareName stops at the high page, HardwareInclude lists by address");

// The high page by its low byte, so that a lookup there is one load.
constexpr std::array<std::string_view, 256> MakeHighPage()
{
    std::array<std::string_view, 256> page{};
    for (const HardwareRegister& r : kHardwareRegisters)
        if (r.address >= kHighPageStart)
            page[r.address & 0xFF] = r.name;
    return page;
}

constexpr std::array<std::string_view, 256> kHighPage = MakeHighPage();

} // namespace

std::string_view HardwareName(uint16_t address)
{
    if (address >= kHighPageStart)
        return kHighPage[address & 0xFF];
    for (const HardwareRegister& r : kHardwareRegisters) {
        if (r.address >= kHighPageStart)
            break;
        if (r.address == address)
            return r.name;
    }
    return {};
}

std::string HardwareInclude()
{
    std::string text =
        "; hardware.inc: nomi dei registri hardware del Game Boy e della cartuccia (incluso in ogni bank_NNN.s)\n";
    for (const HardwareRegister& r : kHardwareRegisters) {
        text += r.name;
        text += " = ";
        AppendHexNumber(text, r.address, 4);
        text += '\n';
    }
    return text;
}

} // namespace tovik
