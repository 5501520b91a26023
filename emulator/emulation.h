// A ROM running headless in mGBA's Game Boy core, one instruction at a
// time, telling what each step fetched, read and wrote. The one place that
// knows mGBA's insides; the runs of tovik-dump --run and of the measuring
// tools are built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace tovik::emulator {

// mGBA does not take the bytes as a Game Boy ROM, or its core does not start.
class EmulationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one step did.
struct Step {
    enum class Kind : uint8_t {
        Instruction,  // an instruction ran: the fields below say which
        Interrupt,    // an interrupt was dispatched; nothing was fetched
        Halted,       // the CPU is halted; the clock ran on to the next event
    };
    Kind kind = Kind::Instruction;
    uint16_t pc = 0;         // CPU address of the opcode
    int32_t romOffset = -1;  // its ROM offset in the bank mapped then; -1 outside the ROM
    uint8_t length = 0;      // bytes of the instruction stream fetched (opcode and operands)
    uint8_t opcode = 0;
};

// Told of every byte the program reads as data and every byte it stores,
// as they happen. The default does nothing.
class MemoryWatcher {
public:
    virtual ~MemoryWatcher() = default;
    virtual void ReadRom(uint32_t /*romOffset*/, uint8_t /*value*/) {}
    virtual void Stored(uint16_t /*address*/, uint8_t /*value*/) {}
};

struct EmulationCore;  // mGBA's core and the hooks' state

// One run of one ROM: from 0x0100 with the registers the boot ROM leaves (no
// boot ROM file, no configuration file, no save file, the clock chip at a
// fixed time), so the same ROM and buttons give the same run. One run per
// thread at a time: mGBA's memory hooks carry no user pointer.
class Emulation {
public:
    // mGBA keeps a copy of `rom`. Throws EmulationError.
    explicit Emulation(std::span<const uint8_t> rom, MemoryWatcher* watcher = nullptr);
    ~Emulation();
    Emulation(const Emulation&) = delete;
    Emulation& operator=(const Emulation&) = delete;

    // Frames the core has drawn so far.
    uint32_t Frame() const;
    // The buttons held from now on (mGBA's key bits: A, B, Select, Start,
    // Right, Left, Up, Down from bit 0).
    void SetButtons(uint32_t buttons);
    // Runs one instruction, dispatches one interrupt, or lets a halted CPU's
    // clock run to its next event.
    Step Run();
    // True when the CPU is halted with every interrupt disabled in IE:
    // nothing can wake it, the program has locked up.
    bool LockedUp() const;
    // Video RAM, both CGB banks (0x8000-0x9FFF of bank 0, then of bank 1).
    std::span<const uint8_t> VideoRam() const;

private:
    std::unique_ptr<EmulationCore> core_;
};

// The SM83 opcodes that are no instruction: the CPU hangs on them.
constexpr bool IsUndefinedOpcode(uint8_t opcode)
{
    switch (opcode) {
    case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB:
    case 0xEC: case 0xED: case 0xF4: case 0xFC: case 0xFD:
        return true;
    default:
        return false;
    }
}

} // namespace tovik::emulator
