// Uppercase hexadecimal, the program's only writer and reader of it: fixed
// width, two digits for a byte and eight for a file offset or a CRC, any
// width for the source export, and the value of a digit read back. The Write* forms
// fill a caller's buffer and never allocate.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace tovik {

// The digit of each nibble; usable in the compile-time tables.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr char HexDigit(uint32_t nibble)
{
    return kHexDigits[nibble & 15];
}

// The value of one hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

namespace detail {
constexpr std::array<char, 512> MakeHexPairs()
{
    std::array<char, 512> pairs{};
    for (int i = 0; i < 256; ++i) {
        pairs[2 * i] = HexDigit(uint32_t(i) >> 4);
        pairs[2 * i + 1] = HexDigit(uint32_t(i));
    }
    return pairs;
}
inline constexpr std::array<char, 512> kHexPairs = MakeHexPairs();
} // namespace detail

inline void WriteHexByte(char* out, uint8_t value)
{
    std::memcpy(out, &detail::kHexPairs[2 * value], 2);
}

// Eight digits computed in one 64-bit word and stored at once: one nibble
// per byte, the high nibble first in memory, then "0"-"9" or "A"-"F".
inline void WriteHexAddress(char* out, uint32_t value)
{
    uint64_t v = value;
    v = (v | v << 16) & 0x0000FFFF0000FFFFull;
    v = (v | v << 8) & 0x00FF00FF00FF00FFull;
    v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Full;  // byte i holds nibble i
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    const uint64_t letters = ((v + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    v += 0x3030303030303030ull + letters * 7;
    std::memcpy(out, &v, 8);
}

// The low `digits` (1 to 8) hex digits of `value`, appended.
inline void AppendHexDigits(std::string& out, uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += HexDigit(value >> shift);
}

// "0x" and the low `digits` hex digits of `value`, as the assembler reads them.
inline void AppendHexNumber(std::string& out, uint32_t value, int digits)
{
    out += "0x";
    AppendHexDigits(out, value, digits);
}

inline std::string HexByte(uint8_t value)
{
    std::string s(2, '0');
    WriteHexByte(s.data(), value);
    return s;
}

inline std::string HexAddress(uint32_t value)
{
    std::string s(8, '0');
    WriteHexAddress(s.data(), value);
    return s;
}

} // namespace tovik
