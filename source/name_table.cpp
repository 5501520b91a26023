// The naming pass and the names it decides.
#include "source/name_table.h"

#include <algorithm>
#include <tuple>

#include "engine/cartridge_header.h"
#include "engine/hex.h"
#include "gb/hardware_names.h"
#include "gb/memory_map.h"
#include "gb/rom_place.h"

namespace tovik {

const char* RefKindWord(RefKind kind)
{
    switch (kind) {
    case RefKind::Call: return "chiamata";
    case RefKind::Jump: return "salto";
    case RefKind::Table: return "tabella";
    case RefKind::Address: return "indirizzo";
    case RefKind::Read: return "lettura";
    }
    return "";
}
namespace {

// The region a RAM address names itself after, or empty where addresses
// stay numbers (echo RAM, OAM, I/O).
std::string_view RamPrefix(uint16_t address)
{
    switch (RegionOf(address)) {
    case MemoryRegion::Vram: return "vram_";
    case MemoryRegion::Sram: return "sram_";
    case MemoryRegion::Wram: return "wram_";
    case MemoryRegion::Hram: return "hram_";
    default: return {};
    }
}

bool LoadsHl(const MapItem& item) { return item.ins.opcode == 0x21; }

RefKind KindOf(const MapItem& item)
{
    switch (item.operand.role) {
    case OperandRole::Target: return item.ins.flow == Flow::Call ? RefKind::Call : RefKind::Jump;
    case OperandRole::Read: return RefKind::Read;
    default: return RefKind::Address;
    }
}

} // namespace

NameTable::NameTable(std::span<const uint8_t> rom, const RomMap& map, std::vector<Symbol> given)
    : rom_(rom), map_(map), given_(std::move(given)), labels_(map, given_), foreign_(BankCount(rom.size()))
{
    for (const Symbol& s : given_)
        taken_.insert(s.name);
    PlaceGivenRamNames();
}

void NameTable::Collect(const BankSpan& bank, std::span<const MapItem> items)
{
    std::vector<NameNote> notes;
    Gather(bank, items, notes);
    Apply(bank, notes);
}

void NameTable::Gather(const BankSpan& bank, std::span<const MapItem> items, std::vector<NameNote>& notes) const
{
    notes.clear();
    uint32_t within = kNoPlace;
    for (const MapItem& item : items) {
        if (labels_.Has(item.offset))
            within = item.offset;
        if (item.kind == ItemKind::Instruction) {
            const Resolved resolved = Resolve(bank, item.offset, item.operand, LoadsHl(item));
            if (resolved.kind == Resolved::Ram)
                notes.push_back({NameNote::Ram, resolved.address, 0, 0, RefKind::Call});
            else if (resolved.kind == Resolved::Place)
                notes.push_back({NameNote::Reference, resolved.place, item.offset, within, KindOf(item)});
        } else if (item.kind == ItemKind::Words) {
            for (uint32_t at = item.offset; at < item.offset + item.length; at += 2) {
                const Resolved resolved = ResolveEntry(bank, item, at);
                if (resolved.kind == Resolved::Place)
                    notes.push_back({NameNote::Reference, resolved.place, at, within,
                                     item.why == DataWhy::Argument ? RefKind::Call : RefKind::Table});
            }
        }
    }
}

void NameTable::Apply(const BankSpan& bank, std::span<const NameNote> notes)
{
    for (const NameNote& note : notes) {
        if (note.what == NameNote::Ram) {
            NoteRam(uint16_t(note.place));
        } else {
            Resolved resolved;
            resolved.kind = Resolved::Place;
            resolved.place = note.place;
            NoteReference(bank, resolved, note.from, note.within, note.kind);
        }
    }
}

void NameTable::Seal()
{
    // One reference per referring label (or place, outside any label) and
    // kind is enough for a reader; they are listed in ROM order. Sorting
    // keeps this n log n however many places refer to one label.
    auto who = [](const Reference& r) { return r.within == kNoPlace ? r.from : r.within; };
    auto byPlace = [](const Reference& a, const Reference& b) {
        return std::tuple(a.target, a.from) < std::tuple(b.target, b.from);
    };
    // Gathered in bank order, the references come in ROM order and so by
    // who refers: sorted by target, each referrer's references to a place
    // then stand side by side, the first of each kind the one to keep.
    if (std::is_sorted(references_.begin(), references_.end(), [&](const Reference& a, const Reference& b) {
            return std::tuple(who(a), a.from) < std::tuple(who(b), b.from);
        })) {
        std::sort(references_.begin(), references_.end(), byPlace);
        size_t kept = 0;
        uint32_t kinds = 0;  // of the run of one target and referrer, one bit a kind
        for (size_t i = 0; i < references_.size(); ++i) {
            const Reference& r = references_[i];
            if (kept == 0 || r.target != references_[kept - 1].target || who(r) != who(references_[kept - 1]))
                kinds = 0;
            if (kinds & (1u << uint32_t(r.kind)))
                continue;
            kinds |= 1u << uint32_t(r.kind);
            references_[kept++] = r;
        }
        references_.resize(kept);
    } else {
        std::sort(references_.begin(), references_.end(), [&](const Reference& a, const Reference& b) {
            return std::tuple(a.target, who(a), a.kind, a.from) < std::tuple(b.target, who(b), b.kind, b.from);
        });
        const auto last = std::unique(references_.begin(), references_.end(), [&](const Reference& a, const Reference& b) {
            return a.target == b.target && who(a) == who(b) && a.kind == b.kind;
        });
        references_.erase(last, references_.end());
        std::sort(references_.begin(), references_.end(), byPlace);
    }
    references_.shrink_to_fit();
}

std::span<const Reference> NameTable::ReferencesTo(uint32_t place) const
{
    const auto [first, last] = std::equal_range(
        references_.begin(), references_.end(), Reference{place, 0, 0, RefKind::Call},
        [](const Reference& a, const Reference& b) { return a.target < b.target; });
    return {first, last};
}

std::string_view NameTable::Label(uint32_t offset, std::string& scratch) const
{
    if (const int64_t given = labels_.GivenAt(offset); given >= 0)
        return given_[size_t(given)].name;
    if (const std::string_view fixed = labels_.FixedAt(offset); !fixed.empty())
        return fixed;
    if (map_.label[offset] == LabelKind::None && labels_.IsLabelledPicture(offset))
        return MadeLabel(offset, LabelKind::Data, scratch);
    return MadeLabel(offset, map_.label[offset], scratch);
}

std::string_view NameTable::MadeLabel(uint32_t offset, LabelKind kind, std::string& scratch) const
{
    if (kind == LabelKind::None)
        return {};
    static constexpr std::string_view kPrefixes[] = {"", "data_", "jr_", "jp_", "call_"};
    const RomPlace place = RomPlace::At(offset);
    scratch.assign(kPrefixes[size_t(kind)]);
    AppendPlaceStem(scratch, place);
    while (!taken_.empty() && taken_.count(scratch))
        scratch += '_';
    return scratch;
}

std::string_view NameTable::OperandName(const BankSpan& bank, const MapItem& item, std::string& scratch) const
{
    if (item.operand.role == OperandRole::None)
        return {};
    return NameOf(Resolve(bank, item.offset, item.operand, LoadsHl(item)), scratch);
}

std::string_view NameTable::EntryName(const BankSpan& bank, const MapItem& item, uint32_t offset,
                                     std::string& scratch) const
{
    return NameOf(ResolveEntry(bank, item, offset), scratch);
}

// A table entry resolves as a branch target from its place; an inline
// argument is the routine the analysis saw it go to, in whatever bank.
NameTable::Resolved NameTable::ResolveEntry(const BankSpan& bank, const MapItem& item, uint32_t offset) const
{
    if (item.why == DataWhy::Argument) {
        Resolved resolved;
        if (item.argumentTarget != kNoPlace && labels_.Has(item.argumentTarget)) {
            resolved.kind = Resolved::Place;
            resolved.place = item.argumentTarget;
        }
        return resolved;
    }
    const uint16_t word = uint16_t(rom_[offset] | rom_[offset + 1] << 8);
    return Resolve(bank, offset, {OperandRole::Target, word});
}

std::string_view NameTable::NameOf(const Resolved& resolved, std::string& scratch) const
{
    switch (resolved.kind) {
    case Resolved::Hardware: return HardwareName(resolved.address);
    case Resolved::Ram: {
        const int32_t index = ramIndex_[resolved.address];
        return index < 0 ? std::string_view() : std::string_view(ram_[size_t(index)].name);
    }
    case Resolved::Place: return Label(resolved.place, scratch);
    default: return {};
    }
}

// A branch target's label; for an address, the hardware register, the RAM
// variable, or the label of the code or data there.
NameTable::Resolved NameTable::Resolve(const BankSpan& bank, uint32_t from, NamedOperand operand, bool hlPointer) const
{
    const uint16_t a = operand.address;
    Resolved resolved;
    resolved.address = a;
    if (operand.role == OperandRole::None)
        return resolved;
    if (RegionOf(a) == MemoryRegion::Rom) {
        // Writes into ROM space reach the cartridge's registers, and so
        // does HL pointed at one of them (ld hl,#rROMB0 ; ld (hl),a); a
        // word in another pair is as often a length.
        if (operand.role == OperandRole::Write ||
            (operand.role == OperandRole::Immediate && hlPointer && (a == 0x2000 || a == 0x3000))) {
            if (!HardwareName(a).empty())
                resolved.kind = Resolved::Hardware;
            return resolved;
        }
        resolved.place = PlaceOf(bank, from, a);
        // A word loaded into a pair is as often a count: it names a vector
        // or the entry point only where the analysis or the user labelled it.
        if (resolved.place < kHeaderStart && operand.role == OperandRole::Immediate &&
            map_.label[resolved.place] == LabelKind::None && labels_.GivenAt(resolved.place) < 0)
            resolved.place = kNoPlace;
        if (resolved.place != kNoPlace)
            resolved.kind = Resolved::Place;
        return resolved;
    }
    if (operand.role == OperandRole::Target)
        return resolved;  // code run from RAM keeps its numbers
    if (a >= kHighPageStart && !HardwareName(a).empty())
        resolved.kind = Resolved::Hardware;
    else if (!RamPrefix(a).empty())
        resolved.kind = Resolved::Ram;
    return resolved;
}

// The labelled ROM offset a branch or address of `bank` at `from` reaches,
// or kNoPlace. Bank 0 knows what 0x4000-0x7FFF shows only where the analysis
// found which bank the program had selected.
uint32_t NameTable::PlaceOf(const BankSpan& bank, uint32_t from, uint16_t target) const
{
    int32_t selected = -1;
    if (bank.index == 0 && target >= kSwitchableStart && !map_.operandBank.empty())
        if (const auto it = map_.operandBank.find(from); it != map_.operandBank.end())
            selected = int32_t(it->second);
    const int32_t targetBank = BankOf(target, bank.index, selected);
    if (targetBank < 0)
        return kNoPlace;
    const uint64_t offset = RomPlace{uint32_t(targetBank), target}.Offset();
    return offset < rom_.size() && labels_.Has(uint32_t(offset)) ? uint32_t(offset) : kNoPlace;
}

void NameTable::NoteReference(const BankSpan& bank, const Resolved& resolved, uint32_t from, uint32_t within,
                              RefKind kind)
{
    // A loop back to its own label says nothing a reader does not see; the
    // same label referring again the same way is kept once (Seal keeps the
    // first), which bounds the list on code that calls one place over and over.
    const bool again = within != kNoPlace && !references_.empty() && references_.back().target == resolved.place &&
                       references_.back().within == within && references_.back().kind == kind;
    if (within != resolved.place && !again)
        references_.push_back({resolved.place, from, within, kind});
    if (resolved.place / kRomBankSize != bank.index)
        foreign_[bank.index].insert(resolved.place);
}

// The user's names for RAM, where they do not clash with a register's.
void NameTable::PlaceGivenRamNames()
{
    // Copied from one made once: copying is one block move, filling a
    // loop over every address.
    static const std::vector<int32_t> kNoneYet(0x10000, -1);
    ramIndex_ = kNoneYet;
    std::unordered_set<std::string_view> hardware;
    for (uint32_t a : {0x0000u, 0x2000u, 0x3000u, 0x4000u})
        hardware.insert(HardwareName(uint16_t(a)));
    for (uint32_t a = kHighPageStart; a <= kInterruptEnable; ++a)
        hardware.insert(HardwareName(uint16_t(a)));
    for (const Symbol& s : given_) {
        if (RamPrefix(s.address).empty() || ramIndex_[s.address] >= 0 || hardware.count(s.name))
            continue;
        ramIndex_[s.address] = int32_t(ram_.size());
        ram_.push_back({s.address, s.name, true, false});
    }
}

void NameTable::NoteRam(uint16_t address)
{
    if (ramIndex_[address] < 0) {
        std::string name(RamPrefix(address));
        AppendHexDigits(name, address, 4);
        while (taken_.count(name))
            name += '_';
        ramIndex_[address] = int32_t(ram_.size());
        ram_.push_back({address, std::move(name), false, false});
    }
    ram_[size_t(ramIndex_[address])].used = true;
}

std::vector<const RamName*> NameTable::UsedRamNames() const
{
    std::vector<const RamName*> used;
    for (const RamName& v : ram_)
        if (v.used)
            used.push_back(&v);
    std::sort(used.begin(), used.end(), [](auto* x, auto* y) { return x->address < y->address; });
    return used;
}

void NameTable::DropReferences()
{
    references_ = {};
    foreign_ = {};
}

std::vector<Symbol> NameTable::Symbols() const
{
    // Room for all at once: a large ROM has a label every few dozen bytes.
    const size_t marked = size_t(std::count_if(map_.label.begin(), map_.label.end(),
                                               [](LabelKind kind) { return kind != LabelKind::None; }));
    std::vector<Symbol> symbols;
    symbols.reserve(given_.size() + labels_.Fixed().size() + marked + map_.images.size() + ram_.size());
    symbols.insert(symbols.end(), given_.begin(), given_.end());
    std::string scratch;
    for (const auto& [offset, name] : labels_.Fixed()) {
        const RomPlace place = RomPlace::At(offset);
        symbols.push_back({place.bank, place.address, std::string(name)});
    }
    for (uint32_t offset = 0; offset < rom_.size(); ++offset) {
        const LabelKind kind = map_.label[offset] == LabelKind::None && labels_.IsLabelledPicture(offset)
                                   ? LabelKind::Data
                                   : map_.label[offset];
        if (kind == LabelKind::None || labels_.GivenAt(offset) >= 0 || map_.role[offset] == ByteRole::Inside ||
            !labels_.FixedAt(offset).empty())
            continue;
        const RomPlace place = RomPlace::At(offset);
        symbols.push_back({place.bank, place.address, std::string(MadeLabel(offset, kind, scratch))});
    }
    // RAM names made here, as the linker of the field writes them: WRAM
    // 0xD000-0xDFFF in bank 1, the rest of RAM in bank 0.
    for (const RamName& v : ram_)
        if (v.used && !v.given)
            symbols.push_back({IsSwitchableWram(v.address) ? 1u : 0u, v.address, v.name});
    return symbols;
}

} // namespace tovik
