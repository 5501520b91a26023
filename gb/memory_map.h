// The Game Boy's address space past the ROM: which region an address falls
// in, for naming RAM and for telling where a program keeps its variables.
#pragma once

#include <cstdint>

namespace tovik {

enum class MemoryRegion : uint8_t {
    Rom,   // 0x0000-0x7FFF, the cartridge's ROM (and its registers, when written)
    Vram,  // 0x8000-0x9FFF, video RAM
    Sram,  // 0xA000-0xBFFF, the cartridge's RAM
    Wram,  // 0xC000-0xDFFF, work RAM
    Echo,  // 0xE000-0xFDFF, a mirror of work RAM
    Oam,   // 0xFE00-0xFEFF, sprite attributes (and the unusable rest)
    Io,    // 0xFF00-0xFF7F and 0xFFFF, hardware registers
    Hram,  // 0xFF80-0xFFFE, high RAM
};

constexpr MemoryRegion RegionOf(uint16_t address)
{
    if (address < 0x8000) return MemoryRegion::Rom;
    if (address < 0xA000) return MemoryRegion::Vram;
    if (address < 0xC000) return MemoryRegion::Sram;
    if (address < 0xE000) return MemoryRegion::Wram;
    if (address < 0xFE00) return MemoryRegion::Echo;
    if (address < 0xFF00) return MemoryRegion::Oam;
    if (address >= 0xFF80 && address < 0xFFFF) return MemoryRegion::Hram;
    return MemoryRegion::Io;
}

// Work RAM and high RAM, where a program keeps its variables and runs code
// it copied there.
constexpr bool IsWorkRam(uint16_t address)
{
    const MemoryRegion region = RegionOf(address);
    return region == MemoryRegion::Wram || region == MemoryRegion::Hram;
}

// The start of the work-RAM region `address` is in (work RAM or high RAM).
constexpr uint16_t WorkRamStart(uint16_t address) { return address >= 0xFF80 ? 0xFF80 : 0xC000; }
// Past the end of it.
constexpr uint32_t WorkRamEnd(uint16_t address) { return address >= 0xFF80 ? 0xFFFF : 0xE000; }

// The switchable half of work RAM on the Game Boy Color: symbol files put
// it in bank 1.
constexpr bool IsSwitchableWram(uint16_t address) { return address >= 0xD000 && address < 0xE000; }

// The high page that ldh reaches: 0xFF00 + n.
constexpr uint16_t HighPage(uint8_t n) { return uint16_t(0xFF00 | n); }

} // namespace tovik
