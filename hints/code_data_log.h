// Code/data logs that emulators write while a game runs (the .cdl files of
// Mesen 2 and BizHawk): which ROM bytes ran as instructions and which were
// read as data, turned into CodeHints for the analysis.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hints/code_hints.h"

namespace tovik {

// A log that is not in a known format, is cut short, or belongs to another
// ROM. what() reads "FILE: <Italian message>".
class CodeDataLogError : public std::runtime_error {
public:
    CodeDataLogError(const std::string& file, const std::string& message);
};

// The hints in a log's bytes, one flag byte per byte of `rom`; the format is
// told by the log's first bytes. `fileName` names the file in errors.
// Throws CodeDataLogError.
CodeHints ParseCodeDataLog(std::string_view log, std::span<const uint8_t> rom, const std::string& fileName);

// ParseCodeDataLog on the file at `path`; a failed read throws EInOutError.
CodeHints ReadCodeDataLog(const std::string& path, std::span<const uint8_t> rom);

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), which
// Mesen 2 writes into its logs to name the ROM they belong to.
uint32_t Crc32(std::span<const uint8_t> bytes);

} // namespace tovik
