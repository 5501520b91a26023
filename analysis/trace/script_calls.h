// Script interpreters: a step routine reads an opcode through a script
// pointer, finds its entry in a table of fixed-size entries (a handler's
// address, its bank, how many argument bytes follow the opcode), pushes
// those bytes and calls the handler. A handler that passes its arguments
// to a far call makes the script bytes name routines: what the table and
// the handlers say, and the routines the scripts call that way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

inline constexpr uint32_t kHandlerEntryBytes = 4;
// Handlers with code found before a table is taken as one.
inline constexpr uint32_t kMinHandlers = 8;
// Argument bytes an opcode may take.
inline constexpr uint8_t kMaxScriptArguments = 16;

// A table of handler entries: where each field sits in an entry, and, by
// entry, the handler's ROM offset (UINT32_MAX: an empty entry) and its
// argument count.
struct HandlerTable {
    uint32_t offset = 0;
    uint8_t low = 0, high = 1, bank = 2, count = 3;  // fields within an entry
    std::vector<uint32_t> handlers;
    std::vector<uint8_t> counts;
};

// The handler table at ROM `offset`: entries of an address and a bank
// (and a count of at most kMaxScriptArguments) or all zero, read until one
// is neither, in the one field order under which at least kMinHandlers
// entries and three in four of those that are not empty name an
// instruction start found. `banks`: the ROM's banks.
std::optional<HandlerTable> ReadHandlerTable(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset,
                                             uint32_t banks);

// The opcode of a table's first entry, read from the code that indexes it
// with the instruction at ROM offset `load` (ld rr,table): hl = opcode*4,
// adjusted by inc/dec hl, plus the table, then the entry read up or down
// through hl; and the same routine pushes the argument bytes one at a time
// (ld a,(hl+) ; push af ; inc sp), so that the last one is on top. None
// when the code does not read so.
std::optional<uint32_t> FirstOpcode(std::span<const uint8_t> rom, const RomMap& map, uint32_t load);

// Which argument bytes (by their place in the script after the opcode) a
// handler passes to a far call as bank, address low and high.
struct FarArguments {
    uint8_t bank = 0, low = 0, high = 0;
};

// A handler at ROM offset `handler`, entered with its `count` argument
// bytes pushed one at a time above its return address, that loads E and HL
// from them and calls a routine `isFarCall` says selects the bank in E and
// goes to HL. None for any other handler.
std::optional<FarArguments> ReadFarHandler(std::span<const uint8_t> rom, const RomMap& map, uint32_t handler,
                                           uint8_t count, const std::function<bool(uint32_t)>& isFarCall);

// The routines scripts call through the handler for opcode `opcode`:
// each place in data where that opcode and its arguments, then two more
// opcodes of the table with handlers, read as a far call to an address of
// 0x4000-0x7FFF in a bank of the ROM whose bytes are unreached and read as
// a clean routine. As ROM offsets, once each, in order.
std::vector<uint32_t> ScriptFarCalls(std::span<const uint8_t> rom, const RomMap& map, const HandlerTable& table,
                                     uint32_t firstOpcode, uint32_t opcode, const FarArguments& arguments,
                                     uint32_t banks);

} // namespace tovik
