// Which places of the ROM carry a label: those the analysis marked (a
// branch, a call, a reference to data) and those the symbol file names.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/map/rom_map.h"
#include "hints/symbol_file.h"

namespace tovik {

class LabelPlaces {
public:
    // The first name given to a place becomes its label (the reader refuses
    // a name given to two places), where a line starts there: never inside
    // an instruction or the header, never past the ROM.
    LabelPlaces(const RomMap& map, const std::vector<Symbol>& given);

    bool Has(uint32_t offset) const
    {
        return map_.label[offset] != LabelKind::None || (!given_.empty() && given_.count(offset));
    }
    // Whether only the analysis's marks label places (no name was given).
    bool OnlyMarked() const { return given_.empty(); }
    // The index in the given names of the one at `offset`, or -1.
    int64_t GivenAt(uint32_t offset) const;

private:
    const RomMap& map_;
    std::unordered_map<uint32_t, uint32_t> given_;  // ROM offset -> index in the given names
};

} // namespace tovik
