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

// Where each region starts.
inline constexpr uint16_t kVideoRamStart = 0x8000;
inline constexpr uint16_t kCartridgeRamStart = 0xA000;
inline constexpr uint16_t kWorkRamStart = 0xC000;
inline constexpr uint16_t kEchoRamStart = 0xE000;
inline constexpr uint16_t kOamStart = 0xFE00;
inline constexpr uint16_t kHighPageStart = 0xFF00;  // I/O, then high RAM
inline constexpr uint16_t kHighRamStart = 0xFF80;
inline constexpr uint16_t kInterruptEnable = 0xFFFF;

constexpr MemoryRegion RegionOf(uint16_t address)
{
    if (address < kVideoRamStart) return MemoryRegion::Rom;
    if (address < kCartridgeRamStart) return MemoryRegion::Vram;
    if (address < kWorkRamStart) return MemoryRegion::Sram;
    if (address < kEchoRamStart) return MemoryRegion::Wram;
    if (address < kOamStart) return MemoryRegion::Echo;
    if (address < kHighPageStart) return MemoryRegion::Oam;
    if (address >= kHighRamStart && address < kInterruptEnable) return MemoryRegion::Hram;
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
constexpr uint16_t WorkRamStart(uint16_t address) { return address >= kHighRamStart ? kHighRamStart : kWorkRamStart; }
// Past the end of it.
constexpr uint32_t WorkRamEnd(uint16_t address) { return address >= kHighRamStart ? kInterruptEnable : kEchoRamStart; }

// The switchable half of work RAM on the Game Boy Color: symbol files put
// it in bank 1.
constexpr bool IsSwitchableWram(uint16_t address) { return address >= 0xD000 && address < kEchoRamStart; }

// The high page that ldh reaches: 0xFF00 + n.
constexpr uint16_t HighPage(uint8_t n) { return uint16_t(kHighPageStart | n); }

} // namespace tovik
