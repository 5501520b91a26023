// What a routine does with the words its caller pushed for it: stores them
// in RAM (a handler registered) or reads through them (a string, tiles).
// Read by playing the routine's first instructions with the caller's stack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/trace/inline_arguments.h"

namespace tovik {

// Of `pushed` (pushed in that order, the last on top, just under the return
// address), the words `routine` stores whole in RAM (low byte, then high
// byte at the next address) and never reads memory through.
std::vector<uint16_t> StoredPushedWords(const InlineView& view, uint16_t routine, std::span<const uint16_t> pushed);

// The same for a stack of bytes its caller pushed (`bytes`, first pushed
// first; nullopt: not known), as compilers push them: words and single
// bytes (push af ; inc sp). `words` are the pushed words looked for.
std::vector<uint16_t> StoredPushedWords(const InlineView& view, uint16_t routine,
                                        std::span<const std::optional<uint8_t>> bytes, std::span<const uint16_t> words);

// Whether `routine` writes to the bank register a byte its caller pushed
// for it (a bank handed on the stack: push af ; inc sp ; call), whatever
// that byte is.
bool SelectsPushedBank(const InlineView& view, uint16_t routine);

} // namespace tovik
