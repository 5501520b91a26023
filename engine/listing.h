// The listing file that the run writes and the pager reads back, and the
// fixed layout of its lines.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovik {

// Named relative to the process's current directory.
inline constexpr const char* kListingFileName = "temp.txt";

// A line: the address column (eight hex digits of the file offset), a gap,
// the bytes column (two digits per byte), aligning spaces, then the mnemonic
// from a fixed column; every line ends with CR LF.
inline constexpr size_t kAddressWidth = 8;
inline constexpr std::string_view kColumnGap = "  ";
inline constexpr size_t kBytesColumn = kAddressWidth + kColumnGap.size();
inline constexpr size_t kMnemonicColumn = 20;
inline constexpr std::string_view kLineEnd = "\r\n";

// The most bytes an instruction has: the window the run reads at each offset.
inline constexpr size_t kInstructionWindow = 3;

// Room in the bytes column: the longest instruction's digits and one space.
static_assert(kBytesColumn + 2 * kInstructionWindow < kMnemonicColumn);

} // namespace tovik
