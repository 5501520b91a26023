// Walking one bank of the map into items.
#include "source/map_items.h"

#include <algorithm>
#include <cstring>

#include "engine/cartridge_header.h"

namespace tovik {
namespace {

constexpr uint8_t kLdHl = 0x21;  // ld hl,#nn

DataWhy WhyOf(DataReason reason)
{
    switch (reason) {
    case DataReason::Unsupported: return DataWhy::Undefined;
    case DataReason::Stop: return DataWhy::Stop;
    default: return DataWhy::Cut;
    }
}

class BankWalk {
public:
    BankWalk(std::span<const uint8_t> rom, const RomMap& map, const BankSpan& bank, const LabelPlaces& labels,
             std::vector<MapItem>& items)
        : rom_(rom), map_(map), bank_(bank), labels_(labels), items_(items)
    {
    }

    void Run()
    {
        for (uint32_t offset = bank_.start; offset < bank_.end;) {
            if (bank_.index == 0 && offset == kHeaderStart)
                offset = Header();
            else if (map_.IsStart(offset))
                offset = Instruction(offset);
            else
                offset = DataBlock(offset);
        }
    }

private:
    uint32_t Header()
    {
        for (uint8_t i = 0; i < std::size(kHeaderFields); ++i) {
            const HeaderField& field = kHeaderFields[i];
            if (field.start >= bank_.end)
                break;
            MapItem item;
            item.offset = field.start;
            item.length = std::min(field.end, bank_.end) - field.start;
            item.kind = ItemKind::HeaderField;
            item.why = DataWhy::Header;
            item.blockStart = i == 0;
            item.field = i;
            items_.push_back(item);
        }
        return std::min(kHeaderEnd, bank_.end);
    }

    // Flattened: DecodeAt inlined here keeps the decoded instruction in
    // registers, where a call returns it through memory, twice per bank.
    [[gnu::flatten]] uint32_t Instruction(uint32_t offset)
    {
        const uint32_t available = bank_.end - offset;
        const tovik::Instruction ins = DecodeAt(&rom_[offset], available, bank_.Pc(offset));
        // The map's rules keep these out; should one slip through, its bytes
        // are written as they are rather than as wrong source.
        if (const DataReason reason = AsmReasonOf(ins, &rom_[offset], available); reason != DataReason::None)
            [[unlikely]] {
            const uint32_t length = reason == DataReason::Cut ? available : 1;
            AddData(ItemKind::Bytes, offset, length, WhyOf(reason), true);
            return offset + length;
        }
        // Filled in place: a bank holds thousands of these.
        MapItem& item = items_.emplace_back();
        item.offset = offset;
        item.kind = ItemKind::Instruction;
        item.ins = ins;
        item.length = SourceLength(ins);
        item.operand = NumberOrAddress(ins, offset + item.length);
        item.uncalled = std::binary_search(map_.uncalled.begin(), map_.uncalled.end(), offset);
        return offset + item.length;
    }

    // What a name may stand for in `ins`, whose next instruction starts at
    // `next`. A word loaded into a pair is an address only where it can be
    // one: never below 0x0100 (counts, masks, small constants), never an
    // offset that `add hl,sp` adds to the stack pointer.
    NamedOperand NumberOrAddress(const tovik::Instruction& ins, uint32_t next) const
    {
        NamedOperand operand = NameableOperandOf(ins);
        if (operand.role != OperandRole::Immediate)
            return operand;
        constexpr uint8_t kAddHlSp = 0x39;
        if (operand.address < 0x0100 ||
            (next < bank_.end && map_.IsStart(next) && rom_[next] == kAddHlSp && ins.opcode == kLdHl))
            operand.role = OperandRole::None;
        return operand;
    }

    // A block: one reason, no label after its first byte, never into the header.
    uint32_t DataBlock(uint32_t offset)
    {
        const DataWhy why = map_.why[offset];
        uint32_t end = SameDataRun(offset + 1, why);
        // A label inside a picture does not cut it (the writer puts it
        // beside the picture); one where a picture starts ends the block.
        while (end < bank_.end && map_.IsData(end) && map_.why[end] == why &&
               (!labels_.Has(end) || (why == DataWhy::Image && !StartsAnImage(end))) &&
               !(bank_.index == 0 && end == kHeaderStart))
            ++end;
        if (why == DataWhy::PointerTable)
            Words(offset, end);
        else if (why == DataWhy::Image)
            Images(offset, end);
        else if (why == DataWhy::Argument)
            Arguments(offset, end);
        else
            Runs(offset, end, why);
        return end;
    }

    // From `offset`, eight bytes at a time, as far as each eight are all
    // data for `why` with no label: the long blocks of a large ROM go by
    // quickly. The caller goes on byte by byte from there.
    uint32_t SameDataRun(uint32_t offset, DataWhy why) const
    {
        static_assert(ByteRole::Data == ByteRole{0} && LabelKind::None == LabelKind{0});
        if (!labels_.OnlyMarked())
            return offset;
        const uint32_t limit = bank_.index == 0 && offset < kHeaderStart ? std::min(kHeaderStart, bank_.end) : bank_.end;
        const uint64_t whys = uint64_t(why) * 0x0101010101010101ull;
        for (; offset + 8 <= limit; offset += 8) {
            uint64_t role, reason, label;
            std::memcpy(&role, &map_.role[offset], 8);
            std::memcpy(&reason, &map_.why[offset], 8);
            std::memcpy(&label, &map_.label[offset], 8);
            if ((role | label) != 0 || reason != whys)
                break;
        }
        return offset;
    }

    // Each image the block holds, as far as the block goes.
    void Images(uint32_t offset, uint32_t end)
    {
        for (bool first = true; offset < end; first = false) {
            const ImageBlock* block = ImageAt(offset);
            if (!block) {
                // Image bytes that no block claims cannot happen; kept as bytes.
                AddData(ItemKind::Bytes, offset, end - offset, DataWhy::Image, first);
                return;
            }
            const uint32_t stop = std::min(end, block->End());
            AddData(ItemKind::Image, offset, stop - offset, DataWhy::Image, first);
            items_.back().onePlane = block->onePlane;
            offset = stop;
        }
    }

    bool StartsAnImage(uint32_t offset) const
    {
        const ImageBlock* block = ImageAt(offset);
        return !block || block->offset == offset;
    }

    // The image that holds `offset`, or null.
    const ImageBlock* ImageAt(uint32_t offset) const
    {
        const auto after = std::upper_bound(map_.images.begin(), map_.images.end(), offset,
                                            [](uint32_t at, const ImageBlock& b) { return at < b.offset; });
        if (after == map_.images.begin())
            return nullptr;
        const ImageBlock& block = *std::prev(after);
        return block.End() > offset ? &block : nullptr;
    }

    // Arguments after a call: the routine's address as a word where it is
    // among them, the rest (a bank, a count) as bytes.
    void Arguments(uint32_t offset, uint32_t end)
    {
        const auto target = map_.argumentTarget.find(offset);
        uint32_t word = end;
        if (target != map_.argumentTarget.end() && target->second != UINT32_MAX)
            for (uint32_t at = offset; at + 1 < end && word == end; ++at)
                if ((rom_[at] | rom_[at + 1] << 8) == CpuAddressOf(target->second))
                    word = at;
        bool first = true;
        if (word > offset) {
            AddData(ItemKind::Bytes, offset, std::min(word, end) - offset, DataWhy::Argument, true);
            first = false;
        }
        if (word < end) {
            AddData(ItemKind::Words, word, 2, DataWhy::Argument, first);
            items_.back().argumentTarget = target->second;
            if (word + 2 < end)
                AddData(ItemKind::Bytes, word + 2, end - word - 2, DataWhy::Argument, false);
        }
    }

    void Words(uint32_t offset, uint32_t end)
    {
        bool first = true;
        for (; offset + 1 < end; first = false) {
            const uint32_t n = std::min(kWordsPerLine, (end - offset) / 2);
            AddData(ItemKind::Words, offset, 2 * n, DataWhy::PointerTable, first);
            offset += 2 * n;
        }
        if (offset < end)
            AddData(ItemKind::Bytes, offset, end - offset, DataWhy::PointerTable, first);
    }

    // Long runs of one value, text where the map says the block is text
    // (bytes a print routine is handed, or a hint's), and bytes between
    // them. Printable bytes elsewhere are as often tiles or tables.
    void Runs(uint32_t offset, uint32_t end, DataWhy why)
    {
        const bool text = why == DataWhy::Text;
        for (bool first = true; offset < end; first = false) {
            if (const uint32_t run = RunLength(offset, end); run >= kRunMinimum) {
                AddData(ItemKind::Run, offset, run, why, first);
                offset += run;
            } else if (const uint32_t printable = text ? TextLength(offset, end) : 0; printable > 0) {
                AddData(ItemKind::Text, offset, printable, why, first);
                offset += printable;
            } else {
                uint32_t n = text ? 1 : WithoutAPair(offset, end);
                while (n < kBytesPerLine && offset + n < end && RunLength(offset + n, end, kRunMinimum) < kRunMinimum &&
                       !(text && IsTextByte(rom_[offset + n])))
                    ++n;
                AddData(ItemKind::Bytes, offset, n, why, first);
                offset += n;
            }
        }
    }

    // A whole line of bytes from `offset` when no two neighbours in it are
    // equal, for then no run begins inside it; else 1, and the caller
    // looks byte by byte.
    uint32_t WithoutAPair(uint32_t offset, uint32_t end) const
    {
        const uint32_t line = std::min(kBytesPerLine, end - offset);
        // The neighbours rom[k], rom[k + 1] for k from offset + 1 up to `last`.
        const uint32_t last = std::min(offset + line, end - 1);
        const uint8_t* bytes = rom_.data();
        static_assert(kBytesPerLine == 16);
        if (last == offset + 16)  // a whole line: its 15 pairs in two words
            return EqualNeighbours(bytes + offset + 1) || EqualNeighbours(bytes + offset + 8) ? 1 : line;
        bool pair = false;
        for (uint32_t k = offset + 1; k < last; ++k)
            pair |= bytes[k] == bytes[k + 1];
        return pair ? 1 : line;
    }

    // Whether one of the eight bytes at `p` equals the byte after it (nine
    // bytes read): a zero byte in the one word xor the next.
    static bool EqualNeighbours(const uint8_t* p)
    {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 1, 8);
        const uint64_t x = a ^ b;
        return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
    }

    uint32_t RunLength(uint32_t offset, uint32_t end, uint32_t cap = UINT32_MAX) const
    {
        uint32_t n = 1;
        while (offset + n < end && n < cap && rom_[offset + n] == rom_[offset])
            ++n;
        return n;
    }

    uint32_t TextLength(uint32_t offset, uint32_t end) const
    {
        uint32_t n = 0;
        while (offset + n < end && n < kTextPerLine && IsTextByte(rom_[offset + n]))
            ++n;
        return n;
    }

    void AddData(ItemKind kind, uint32_t offset, uint32_t length, DataWhy why, bool blockStart)
    {
        MapItem& item = items_.emplace_back();
        item.offset = offset;
        item.length = length;
        item.kind = kind;
        item.why = why;
        item.blockStart = blockStart;
    }

    std::span<const uint8_t> rom_;
    const RomMap& map_;
    const BankSpan& bank_;
    const LabelPlaces& labels_;
    std::vector<MapItem>& items_;
};

} // namespace

uint32_t BankCount(uint64_t romSize) { return uint32_t((romSize + kRomBankSize - 1) / kRomBankSize); }

BankSpan BankSpanOf(uint32_t bank, uint64_t romSize)
{
    const uint32_t start = bank * kRomBankSize;
    return {bank, start, uint32_t(std::min<uint64_t>(romSize, uint64_t(start) + kRomBankSize)),
            bank + 1 == BankCount(romSize)};
}

void WalkBank(std::span<const uint8_t> rom, const RomMap& map, const BankSpan& bank, const LabelPlaces& labels,
              std::vector<MapItem>& items)
{
    items.clear();
    // A bank holds at most one item a byte: room for all at once spares the
    // copies of a growing vector (pages never written cost nothing).
    items.reserve(bank.end - bank.start);
    BankWalk(rom, map, bank, labels, items).Run();
}

} // namespace tovik
