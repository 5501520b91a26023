// The SM83's registers in the order its opcodes encode them, and the pairs.
#pragma once

#include <cstdint>

namespace tovik {

// Registers in encoding order: b c d e h l (hl) a. M stands for (hl).
enum Reg : uint8_t { B, C, D, E, H, L, M, A };

enum RegPair : int8_t { kNoPair = -1, kBC = 0, kDE = 1, kHL = 2 };

inline constexpr Reg kPairHigh[] = {B, D, H};
inline constexpr Reg kPairLow[] = {C, E, L};

} // namespace tovik
