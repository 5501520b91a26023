// Which places of the ROM carry a label: those the analysis marked (a
// branch, a call, a reference to data), those the symbol file names, and
// the fixed places of bank 0 (the vectors that hold code, the entry point,
// the header's fields), which take the names Game Boy sources give them.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/map/rom_map.h"
#include "hints/symbol_file.h"

namespace tovik {

class LabelPlaces {
public:
    // The first name given to a place becomes its label (the reader refuses
    // a name given to two places), where a line starts there: never inside
    // an instruction or a header field, never past the ROM. A fixed place
    // takes its name where the user gave it none and gave it to no other place.
    LabelPlaces(const RomMap& map, const std::vector<Symbol>& given);

    bool Has(uint32_t offset) const
    {
        return map_.label[offset] != LabelKind::None || (offset < fixedEnd_ && !FixedAt(offset).empty()) ||
               (!given_.empty() && given_.count(offset)) || (!pictures_.empty() && pictures_.count(offset));
    }
    // Whether `offset` starts a picture that holds a label of its own and
    // has none else: it takes a data label, which the ones inside are
    // written relative to.
    bool IsLabelledPicture(uint32_t offset) const { return !pictures_.empty() && pictures_.count(offset); }
    // The name of the fixed place at `offset`, or empty.
    std::string_view FixedAt(uint32_t offset) const;
    // The fixed places that take their names, by offset.
    const std::vector<std::pair<uint32_t, std::string_view>>& Fixed() const { return fixed_; }
    // Whether only the analysis's marks label data (no name was given, no
    // picture took a label); the fixed places are code or the header.
    bool OnlyMarked() const { return given_.empty() && pictures_.empty(); }
    // The index in the given names of the one at `offset`, or -1.
    int64_t GivenAt(uint32_t offset) const;

private:
    const RomMap& map_;
    std::unordered_map<uint32_t, uint32_t> given_;  // ROM offset -> index in the given names
    std::vector<std::pair<uint32_t, std::string_view>> fixed_;
    std::unordered_set<uint32_t> pictures_;
    uint32_t fixedEnd_ = 0;  // past the last fixed place
};

} // namespace tovik
