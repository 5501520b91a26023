// Places as the explorer shows and takes them: "BB:AAAA", bank and CPU address in hex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::explorer {

// "01:4A12", as the .sym and the export write a place.
std::string PlaceText(uint32_t offset);

// The ROM offset of "BB:AAAA", or of "AAAA" (bank 0 below 0x4000, else
// `currentBank`, or bank 1 when that is 0), when it lies inside a ROM of
// `romSize` bytes; nothing for any other text.
std::optional<uint32_t> ParsePlace(std::string_view text, uint32_t currentBank, uint64_t romSize);

} // namespace tovik::explorer
