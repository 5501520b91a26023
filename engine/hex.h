// Fixed-width uppercase hexadecimal: two digits for a byte, eight for a file
// offset. The Write* forms fill a caller's buffer and never allocate.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace tovik {

namespace detail {
constexpr std::array<char, 512> MakeHexPairs()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int i = 0; i < 256; ++i) {
        pairs[2 * i] = digits[i >> 4];
        pairs[2 * i + 1] = digits[i & 15];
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
        out += detail::kHexPairs[2 * ((value >> shift) & 15) + 1];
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
