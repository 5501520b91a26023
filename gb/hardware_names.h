// Names of the Game Boy's hardware registers for the source export: the I/O
// registers of the high page and the cartridge's bank registers, which a
// program sets by writing into ROM space. The export writes them in place of
// numbers and defines them in hardware.inc, which every bank file includes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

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
