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

// Where the writer's lines go. It appends whole lines, each ended by '\n',
// to Text(), tells the place of each line that stands for bytes, and says
// when an item's lines are done: a file keeps the text, a view takes the
// lines with their places and empties it.
class BankLineSink {
public:
    virtual ~BankLineSink() = default;
    std::string& Text() { return text_; }
    // The line starting at `lineStart` in Text() stands for the bytes from `offset`.
    virtual void LinePlace(size_t /*lineStart*/, uint32_t /*offset*/) {}
    // The lines of the item at `offset` are all in Text().
    virtual void ItemDone(uint32_t /*offset*/) {}

protected:
    std::string text_;
};

// The lines of `bank` appended to `body`.
void FormatBankBody(std::span<const uint8_t> rom, const BankSpan& bank, std::span<const MapItem> items,
                    const NameTable& names, const BankTextOptions& options, std::string& body);

// The same lines, handed to `sink`.
void FormatBankLines(std::span<const uint8_t> rom, const BankSpan& bank, std::span<const MapItem> items,
                     const NameTable& names, const BankTextOptions& options, BankLineSink& sink);

// The top of the bank's file: what it holds, the includes, its area and the
// equates of the labels of other banks it names.
std::string BankHead(const BankSpan& bank, const NameTable& names);

} // namespace tovik
