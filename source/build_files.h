// The files of the source folder besides the banks' text: their names, the
// Makefile that rebuilds the ROM from them, and ram.inc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gb/hardware_names.h"
#include "source/map_items.h"
#include "source/name_table.h"

namespace tovik {

// The equates of the RAM names the sources use.
inline constexpr std::string_view kRamIncludeFile = "ram.inc";
inline constexpr std::string_view kMakefile = "Makefile";
inline constexpr std::string_view kSourceExtension = ".s";
// What make builds.
inline constexpr std::string_view kRebuiltRom = "rebuilt.gb";

// "bank_01A": the stem of a bank's files (.s, .rel, .ihx, .bin), the bank
// in hex as labels and pictures write it.
std::string BankFileStem(uint32_t bank);
// "BANK_01A": the absolute area a bank's source fills.
std::string AreaName(uint32_t bank);

// ram.inc: every RAM name the sources use, by address.
std::string RamInclude(const std::vector<const RamName*>& used);

// The image an Image item stands for (its place, length and planes; the
// palette stays the map's) and its files: the picture, and the bytes make
// builds from it.
ImageBlock ImageOfItem(const MapItem& item);
std::string ImagePictureFile(const MapItem& item);
std::string ImageBytesFile(const MapItem& item);

// The Makefile for a ROM of `romSize` bytes: each bank assembled and linked
// alone at its CPU address, cut out by makebin, and the banks put together;
// the bytes of each image made from its picture before the bank that
// includes them. `make check ROM=FILE` compares the result with a ROM.
std::string Makefile(uint64_t romSize, const std::vector<ImageBlock>& images);

} // namespace tovik
