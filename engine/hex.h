// Fixed-width uppercase hexadecimal: two digits for a byte, eight for a file
// offset. The Write* forms fill a caller's buffer and never allocate.
#pragma once

#include <array>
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

inline void WriteHexAddress(char* out, uint32_t value)
{
    WriteHexByte(out, uint8_t(value >> 24));
    WriteHexByte(out + 2, uint8_t(value >> 16));
    WriteHexByte(out + 4, uint8_t(value >> 8));
    WriteHexByte(out + 6, uint8_t(value));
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
