// Calls with inline arguments: a helper that takes its return address, reads
// the bytes after the call site (a routine's address, its bank), goes there
// and returns past them. Read by playing the helper's first instructions
// with the bytes of one call site.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tovik {

// Bytes after a call that a helper may take as its arguments.
inline constexpr uint16_t kMaxInlineArguments = 8;

struct InlineCall {
    uint16_t resume = 0;   // where the caller goes on, past the arguments
    uint16_t target = 0;   // the routine the helper goes to
    int32_t bank = -1;     // the bank it selects first (-1: none)
};

// How the helper's bytes and the call site's are found.
struct InlineView {
    std::function<std::optional<uint8_t>(uint16_t)> byteAt;  // ROM as the caller sees it
    std::function<bool(uint16_t)> isBankRegister;
    std::function<int32_t(uint16_t, uint8_t)> bankWritten;  // bank a write selects
};

// What calling `helper` from a call whose next instruction would be at
// `next` does, when the helper takes 1 to kMaxInlineArguments bytes there
// and goes to an address it read; nullopt otherwise.
std::optional<InlineCall> ReadInlineCall(const InlineView& view, uint16_t helper, uint16_t next);

} // namespace tovik
