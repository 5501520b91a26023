// The table of hardware register names and the include file built from it.
#include "gb/hardware_names.h"

#include <array>
#include <iterator>

namespace tovik {
namespace {

struct Register {
    uint16_t address;
    std::string_view name;
};

// By address: the cartridge's bank registers, then the high page.
constexpr Register kRegisters[] = {
    // Cartridge (MBC) registers, written into ROM space.
    {0x0000, "rRAMG"}, {0x2000, "rROMB0"}, {0x3000, "rROMB1"}, {0x4000, "rRAMB"},
    // Joypad, serial, timer, interrupt flags.
    {0xFF00, "rP1"}, {0xFF01, "rSB"}, {0xFF02, "rSC"},
    {0xFF04, "rDIV"}, {0xFF05, "rTIMA"}, {0xFF06, "rTMA"}, {0xFF07, "rTAC"},
    {0xFF0F, "rIF"},
    // Sound; 0xFF15 and 0xFF1F are not registers.
    {0xFF10, "rNR10"}, {0xFF11, "rNR11"}, {0xFF12, "rNR12"}, {0xFF13, "rNR13"}, {0xFF14, "rNR14"},
    {0xFF16, "rNR21"}, {0xFF17, "rNR22"}, {0xFF18, "rNR23"}, {0xFF19, "rNR24"},
    {0xFF1A, "rNR30"}, {0xFF1B, "rNR31"}, {0xFF1C, "rNR32"}, {0xFF1D, "rNR33"}, {0xFF1E, "rNR34"},
    {0xFF20, "rNR41"}, {0xFF21, "rNR42"}, {0xFF22, "rNR43"}, {0xFF23, "rNR44"},
    {0xFF24, "rNR50"}, {0xFF25, "rNR51"}, {0xFF26, "rNR52"},
    {0xFF30, "_AUD3WAVERAM"},  // wave RAM, 0xFF30-0xFF3F
    // LCD.
    {0xFF40, "rLCDC"}, {0xFF41, "rSTAT"}, {0xFF42, "rSCY"}, {0xFF43, "rSCX"},
    {0xFF44, "rLY"}, {0xFF45, "rLYC"}, {0xFF46, "rDMA"}, {0xFF47, "rBGP"},
    {0xFF48, "rOBP0"}, {0xFF49, "rOBP1"}, {0xFF4A, "rWY"}, {0xFF4B, "rWX"},
    // Game Boy Color.
    {0xFF4D, "rKEY1"}, {0xFF4F, "rVBK"},
    {0xFF51, "rHDMA1"}, {0xFF52, "rHDMA2"}, {0xFF53, "rHDMA3"}, {0xFF54, "rHDMA4"}, {0xFF55, "rHDMA5"},
    {0xFF56, "rRP"},
    {0xFF68, "rBCPS"}, {0xFF69, "rBCPD"}, {0xFF6A, "rOCPS"}, {0xFF6B, "rOCPD"},
    {0xFF70, "rSVBK"}, {0xFF76, "rPCM12"}, {0xFF77, "rPCM34"},
    // Interrupt enable.
    {0xFFFF, "rIE"},
};

constexpr bool SortedByAddress()
{
    for (size_t i = 1; i < std::size(kRegisters); ++i)
        if (kRegisters[i - 1].address >= kRegisters[i].address)
            return false;
    return true;
}
static_assert(SortedByAddress(), "HardwareName stops at the high page, HardwareInclude lists by address");

// The high page by its low byte, so that a lookup there is one load.
constexpr std::array<std::string_view, 256> MakeHighPage()
{
    std::array<std::string_view, 256> page{};
    for (const Register& r : kRegisters)
        if (r.address >= 0xFF00)
            page[r.address & 0xFF] = r.name;
    return page;
}

constexpr std::array<std::string_view, 256> kHighPage = MakeHighPage();

} // namespace

std::string_view HardwareName(uint16_t address)
{
    if (address >= 0xFF00)
        return kHighPage[address & 0xFF];
    for (const Register& r : kRegisters) {
        if (r.address >= 0xFF00)
            break;
        if (r.address == address)
            return r.name;
    }
    return {};
}

std::string HardwareInclude()
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text =
        "; hardware.inc: nomi dei registri hardware del Game Boy e della cartuccia (incluso in ogni bank_NNN.s)\n";
    for (const Register& r : kRegisters) {
        text += r.name;
        text += " = 0x";
        for (int shift = 12; shift >= 0; shift -= 4)
            text += kDigits[(r.address >> shift) & 15];
        text += '\n';
    }
    return text;
}

} // namespace tovik
