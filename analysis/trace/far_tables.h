// Far pointers in tables: entries of a bank number and an address in
// 0x4000-0x7FFF, three bytes each, that a dispatcher reads, writes the bank
// to the bank controller and jumps to. How an entry is laid out, and what
// one entry says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tovik {

enum class FarLayout : uint8_t { BankFirst, AddressFirst };

inline constexpr uint32_t kFarEntryBytes = 3;
// Entries that must read as far pointers before a table is taken as one.
inline constexpr uint32_t kFarEntriesToTell = 2;

struct FarPointer {
    uint32_t bank;
    uint16_t address;
};

// Entry `index` of the table at ROM `offset`, when it is a far pointer into
// one of `banks` banks.
std::optional<FarPointer> FarEntry(std::span<const uint8_t> rom, uint32_t offset, uint32_t index, FarLayout layout,
                                   uint32_t banks);

// The layout whose first kFarEntriesToTell entries all read as far
// pointers; none when neither or both do.
std::optional<FarLayout> FarTableLayout(std::span<const uint8_t> rom, uint32_t offset, uint32_t banks);

} // namespace tovik
