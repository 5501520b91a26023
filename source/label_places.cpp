// Label places: the analysis's, then the symbol file's.
#include "source/label_places.h"

#include <algorithm>
#include <unordered_set>

#include "engine/cartridge_header.h"

namespace tovik {
namespace {

bool InsideAHeaderField(uint64_t offset)
{
    return offset >= kHeaderStart && offset < kHeaderEnd &&
           std::none_of(std::begin(kHeaderFields), std::end(kHeaderFields),
                        [&](const HeaderField& field) { return field.start == offset; });
}

} // namespace

LabelPlaces::LabelPlaces(const RomMap& map, const std::vector<Symbol>& given) : map_(map)
{
    std::unordered_set<std::string_view> names;
    for (uint32_t i = 0; i < given.size(); ++i) {
        names.insert(given[i].name);
        const uint64_t offset = RomPlace{given[i].bank, given[i].address}.Offset();
        if (offset >= map.size || map.role[offset] == ByteRole::Inside || InsideAHeaderField(offset))
            continue;
        given_.emplace(uint32_t(offset), i);
    }
    // A vector or the entry point is named where code starts there (a
    // vector the program does not use often holds padding or data); the
    // header's fields wherever the ROM holds the whole header.
    auto add = [&](uint32_t offset, std::string_view name) {
        if (given_.count(offset) || names.count(name))
            return;
        fixed_.emplace_back(offset, name);
        fixedEnd_ = offset + 1;
    };
    for (const FixedPlace& place : kFixedPlaces)
        if (place.offset < map.size && map.IsStart(place.offset))
            add(place.offset, place.label);
    if (map.size >= kHeaderEnd)
        for (const HeaderField& field : kHeaderFields)
            add(field.start, field.label);
    // A label inside a picture never cuts it: it is written relative to
    // the picture's label, which the picture takes if it had none.
    for (const ImageBlock& image : map.images) {
        if (Has(image.offset))
            continue;
        for (uint32_t at = image.offset + 1; at < image.End() && at < map.size; ++at)
            if (Has(at)) {
                pictures_.insert(image.offset);
                break;
            }
    }
}

std::string_view LabelPlaces::FixedAt(uint32_t offset) const
{
    if (offset >= fixedEnd_)
        return {};  // nearly every place: the fixed ones are the vectors and the header
    const auto it = std::lower_bound(fixed_.begin(), fixed_.end(), offset,
                                     [](const auto& place, uint32_t at) { return place.first < at; });
    return it != fixed_.end() && it->first == offset ? it->second : std::string_view{};
}

int64_t LabelPlaces::GivenAt(uint32_t offset) const
{
    if (given_.empty())
        return -1;
    const auto it = given_.find(offset);
    return it == given_.end() ? -1 : int64_t(it->second);
}

} // namespace tovik
