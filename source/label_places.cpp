// Label places: the analysis's, then the symbol file's.
#include "source/label_places.h"

#include "engine/cartridge_header.h"

namespace tovik {

LabelPlaces::LabelPlaces(const RomMap& map, const std::vector<Symbol>& given) : map_(map)
{
    for (uint32_t i = 0; i < given.size(); ++i) {
        const uint64_t offset = RomPlace{given[i].bank, given[i].address}.Offset();
        if (offset >= map.size || map.role[offset] == ByteRole::Inside ||
            (offset >= kHeaderStart && offset < kHeaderEnd))
            continue;
        given_.emplace(uint32_t(offset), i);
    }
}

int64_t LabelPlaces::GivenAt(uint32_t offset) const
{
    if (given_.empty())
        return -1;
    const auto it = given_.find(offset);
    return it == given_.end() ? -1 : int64_t(it->second);
}

} // namespace tovik
