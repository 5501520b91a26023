// Arbitrary bytes for tests and benchmarks: the low byte of each draw of a
// seeded std::mt19937, so that a seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tovik::test {

// Replaces the bytes of `bytes` from `from` on.
inline void FillRandom(std::vector<uint8_t>& bytes, size_t from, uint32_t seed)
{
    std::mt19937 random(seed);
    for (size_t i = from; i < bytes.size(); ++i)
        bytes[i] = uint8_t(random());
}

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    FillRandom(bytes, 0, seed);
    return bytes;
}

} // namespace tovik::test
