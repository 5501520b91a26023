// What every RomMap the analysis returns must satisfy, whatever the ROM:
// one role per byte, instructions whole and inside their bank, the header
// never code, labels only where a line can carry them. Shared by the tests
// and the fuzz target; returns the first broken rule, or "" when none is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "analysis/map/rom_map.h"
#include "engine/instruction.h"

namespace tovik::test {

// A fuzz target's model of the right answer: its compares steer nothing,
// and traced they cost more than the analysis' own passes over the bytes.
#if defined(__clang__)
#define TOVIK_ORACLE_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define TOVIK_ORACLE_UNTRACED
#endif

// Whether the eight bytes from `offset` are all data, unlabelled, outside
// the header, with a reason in range: most of a large ROM, told a word at
// a time.
TOVIK_ORACLE_UNTRACED inline bool PlainData(const RomMap& map, uint32_t offset)
{
    static_assert(ByteRole::Data == ByteRole{0} && LabelKind::None == LabelKind{0});
    static_assert(uint8_t(DataWhy::Image) < 16);
    if (offset + 8 > map.size || (offset + 8 > 0x104 && offset < 0x150))
        return false;
    uint64_t role, why, label;
    std::memcpy(&role, &map.role[offset], 8);
    std::memcpy(&why, &map.why[offset], 8);
    std::memcpy(&label, &map.label[offset], 8);
    // Each reason below 16, and none past Image: below 16 still with the
    // difference added (no carry crosses into the next byte).
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kOnes = 0x0101010101010101ull;
    return (role | label) == 0 && (why & kHigh) == 0 && ((why + (15 - uint8_t(DataWhy::Image)) * kOnes) & kHigh) == 0;
}

TOVIK_ORACLE_UNTRACED inline std::string RomMapViolation(const RomMap& map, std::span<const uint8_t> rom)
{
    const uint32_t size = uint32_t(rom.size());
    if (map.size != size || map.role.size() != size || map.why.size() != size || map.label.size() != size)
        return "the map's size is not the ROM's";
    auto at = [](const char* rule, uint32_t offset) {
        char where[16];
        std::snprintf(where, sizeof where, " at %06X", offset);
        return std::string(rule) + where;
    };
    for (uint32_t offset = 0; offset < size; ++offset) {
        if (offset % 8 == 0 && PlainData(map, offset)) {
            offset += 7;  // no rule below can fail on these eight
            continue;
        }
        const ByteRole role = map.role[offset];
        if (role != ByteRole::Data && role != ByteRole::Start && role != ByteRole::Inside)
            return at("a byte with no valid role", offset);
        if (uint8_t(map.why[offset]) > uint8_t(DataWhy::Image))
            return at("a data reason out of range", offset);
        if (uint8_t(map.label[offset]) > uint8_t(LabelKind::Call))
            return at("a label kind out of range", offset);
        const bool header = offset >= 0x104 && offset < 0x150;
        if (header && (role != ByteRole::Data || map.why[offset] != DataWhy::Header))
            return at("a header byte that is not header data", offset);
        if (map.label[offset] != LabelKind::None && (role == ByteRole::Inside || header))
            return at("a label inside an instruction or in the header", offset);
        if (role == ByteRole::Inside) {
            if (offset % kRomBankSize == 0)
                return at("an instruction across a bank end", offset);
            if (map.role[offset - 1] == ByteRole::Data)
                return at("an instruction byte after data", offset);
        }
        if (role != ByteRole::Start)
            continue;
        const Instruction ins = DecodeAt(&rom[offset], size - offset, 0);
        if (ins.flow == Flow::Undefined)
            return at("an undefined opcode taken as code", offset);
        const uint32_t length = ins.flow == Flow::Stop ? 2 : ins.length;
        if (offset % kRomBankSize + length > kRomBankSize || offset + length > size)
            return at("an instruction cut by its bank or the file", offset);
        for (uint32_t i = 1; i < length; ++i)
            if (map.role[offset + i] != ByteRole::Inside)
                return at("an instruction byte not marked inside", offset + i);
        if (ins.flow == Flow::Stop && rom[offset + 1] != 0x00)
            return at("stop not followed by 00 taken as code", offset);
        if (offset + length < size && map.role[offset + length] == ByteRole::Inside)
            return at("an inside byte past an instruction's end", offset + length);
    }
    // The images are in order and apart, so one pass beside them tells
    // each byte's membership.
    uint32_t imageEnd = 0;
    for (const ImageBlock& b : map.images) {
        if (b.length == 0 || b.offset < imageEnd || b.End() > size ||
            b.offset / kRomBankSize != (b.End() - 1) / kRomBankSize)
            return at("an image out of order, empty, past the ROM or across a bank end", b.offset);
        imageEnd = b.End();
    }
    auto image = map.images.begin();
    for (uint32_t offset = 0; offset < size; ++offset) {
        while (image != map.images.end() && image->End() <= offset)
            ++image;
        const bool inImage = image != map.images.end() && image->offset <= offset;
        if (inImage != (map.role[offset] == ByteRole::Data && map.why[offset] == DataWhy::Image))
            return at("an image byte that is not image data, or image data outside the images", offset);
    }
    const uint32_t banks = (size + kRomBankSize - 1) / kRomBankSize;
    for (const auto& [offset, bank] : map.operandBank)
        if (offset >= size || map.role[offset] != ByteRole::Start || bank >= banks)
            return at("an operand bank on no instruction or past the ROM", offset);
    return {};
}

} // namespace tovik::test
