// Names of the Game Boy's hardware registers for the source export: the I/O
// registers of the high page and the cartridge's bank registers, which a
// program sets by writing into ROM space. The export writes them in place of
// numbers and defines them in hardware.inc, which every bank file includes.
// The table is the program's one list of their addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

struct HardwareRegister {
    uint16_t address;
    std::string_view name;
};

// By address: the cartridge's bank registers, then the high page.
inline constexpr HardwareRegister kHardwareRegisters[] = {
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

// The address of the register named `name`, at compile time: the analysis
// names the registers it watches by the names hardware.inc gives them.
consteval uint16_t RegisterAddress(std::string_view name)
{
    for (const HardwareRegister& r : kHardwareRegisters)
        if (r.name == name)
            return r.address;
    throw "no such register";
}

// The file of equates that the bank files include.
inline constexpr std::string_view kHardwareIncludeFile = "hardware.inc";

// The name of the register at `address`, or empty when there is none. Only
// the first byte of wave RAM (0xFF30) has a name. The cartridge registers
// (0x0000, 0x2000, 0x3000, 0x4000) mean something only as write targets.
std::string_view HardwareName(uint16_t address);

// The text of hardware.inc: a comment line, then one `name = 0xNNNN` line
// per register, by address.
std::string HardwareInclude();

} // namespace tovik
