// One bank's source file for sdasgb, written from its items and the name
// table: labels with who refers to them, instructions, data with the reason
// it is data, and with --hex each line's bank:address and bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "source/map_items.h"
#include "source/name_table.h"

namespace tovik {

struct BankTextOptions {
    bool hexComments = false;  // each line ends with its bank:address and bytes
};

// The lines of `bank` appended to `body`.
void FormatBankBody(std::span<const uint8_t> rom, const BankSpan& bank, std::span<const MapItem> items,
                    const NameTable& names, const BankTextOptions& options, std::string& body);

// The top of the bank's file: what it holds, the includes, its area and the
// equates of the labels of other banks it names.
std::string BankHead(const BankSpan& bank, const NameTable& names);

} // namespace tovik
