// The code/data analysis tests' shared ground: ROMs of a few bytes built
// from pieces of hand-assembled SM83, and a case checked against what must
// come out (instruction starts, data and why, labels, banks), read off
// those bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/code_analysis.h"

namespace tovik {

// Names in failure messages rather than numbers.
void PrintTo(ByteRole role, std::ostream* out);
void PrintTo(DataWhy why, std::ostream* out);
void PrintTo(LabelKind kind, std::ostream* out);

namespace analysis_test {

struct Piece {
    uint32_t at;
    std::vector<uint8_t> bytes;
};

inline constexpr uint8_t kMbc5 = 0x19;
inline constexpr uint32_t kBank = 0x4000;

// A ROM of `size` bytes of 00 entered by 0100 nop ; 0101 jp 0150, with the
// cartridge type `type` and the pieces placed.
std::vector<uint8_t> Rom(const std::vector<Piece>& pieces, size_t size = 2 * kBank, uint8_t type = 0x00);

inline std::vector<uint8_t> Filled(uint8_t value, size_t count) { return std::vector<uint8_t>(count, value); }

struct Ins {  // an instruction the analysis must find
    uint32_t at;
    uint32_t length;
};
struct DataBytes {  // bytes it must leave as data, for this reason when given
    uint32_t at;
    uint32_t count;
    std::optional<DataWhy> why = std::nullopt;
};
struct Mark {
    uint32_t at;
    LabelKind kind;
};
struct Hint {
    uint32_t at;
    uint32_t count;
    uint8_t flags;
};

struct Case {
    const char* name;
    std::vector<uint8_t> rom;
    std::vector<Ins> code;
    std::vector<DataBytes> data = {};
    std::vector<Mark> labels = {};
    std::vector<std::pair<uint32_t, int32_t>> operandBanks = {};  // -1: none recorded
    std::vector<Hint> hints = {};
};

// An offset as failure messages write it: six hex digits.
std::string Hex(uint32_t offset);
// Analyses the case's ROM with its hints: the map keeps its rules and
// shows every expectation of the case.
void Check(const Case& c);
void CheckAll(const std::vector<Case>& cases);

// Two lists of expectations as one.
inline std::vector<Ins> Plus(std::vector<Ins> a, const std::vector<Ins>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<Mark> Plus(std::vector<Mark> a, const std::vector<Mark>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An address handed to a routine that keeps it: a handler registered.
std::vector<uint8_t> HandlerRegistered();

} // namespace analysis_test
} // namespace tovik
