// The export's names, all decided before any text is written: the label at
// each place (given names first, then made ones such as call_01_4A12), the
// name each operand takes, the labels of other banks each bank uses, the
// RAM names, who refers to each labelled place, and the symbols to write.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/map/rom_map.h"
#include "hints/symbol_file.h"
#include "source/label_places.h"
#include "source/map_items.h"

namespace tovik {

// How a place is referred to.
enum class RefKind : uint8_t {
    Call,     // call, conditional or not
    Jump,     // jp or jr
    Table,    // an entry of a table of addresses
    Address,  // its address loaded into a register pair
    Read,     // read from (ld a,(nn))
};

// The word a reference comment and the explorer's references show for `kind`.
const char* RefKindWord(RefKind kind);

inline constexpr uint32_t kNoPlace = UINT32_MAX;

struct Reference {
    uint32_t target;  // the labelled place referred to
    uint32_t from;    // the instruction or table entry that refers to it
    uint32_t within;  // the labelled place at or before `from` in its bank, or kNoPlace
    RefKind kind;
};

// A RAM address with a name: given in the symbol file or made (wram_C0A3).
struct RamName {
    uint16_t address;
    std::string name;
    bool given;
    bool used;  // some operand names it
};

// What the naming pass learns from one item: a RAM address used, or a
// reference to a labelled place.
struct NameNote {
    enum What : uint8_t { Ram, Reference } what;
    uint32_t place;   // Ram: the address; Reference: the place referred to
    uint32_t from;    // Reference: as in Reference
    uint32_t within;
    RefKind kind;
};

class NameTable {
public:
    NameTable(std::span<const uint8_t> rom, const RomMap& map, std::vector<Symbol> given);

    // The naming pass: every bank's items, in bank order, then Seal().
    // Collect is Gather then Apply; Gather changes nothing, so banks may be
    // gathered on other threads while Apply takes them in bank order.
    void Collect(const BankSpan& bank, std::span<const MapItem> items);
    void Gather(const BankSpan& bank, std::span<const MapItem> items, std::vector<NameNote>& notes) const;
    void Apply(const BankSpan& bank, std::span<const NameNote> notes);
    void Seal();

    const LabelPlaces& Labels() const { return labels_; }
    // The label at `offset`, or empty where none goes.
    std::string_view Label(uint32_t offset, std::string& scratch) const;
    // The name that stands for an instruction's operand, or empty where the
    // number stays.
    std::string_view OperandName(const BankSpan& bank, const MapItem& item, std::string& scratch) const;
    // The name of the entry at `offset` of a Words item, or empty.
    std::string_view EntryName(const BankSpan& bank, const MapItem& item, uint32_t offset, std::string& scratch) const;
    // Places of other banks that `bank`'s text names, in ROM order.
    const std::set<uint32_t>& ForeignLabels(uint32_t bank) const { return foreign_[bank]; }
    // Who refers to `place`, in ROM order, one per referring label and kind.
    std::span<const Reference> ReferencesTo(uint32_t place) const;
    // The RAM names some operand uses, by address.
    std::vector<const RamName*> UsedRamNames() const;
    // Every given name as given, then the labels and RAM names made here.
    std::vector<Symbol> Symbols() const;
    // Frees who refers to what once no more text needs it.
    void DropReferences();

private:
    // What an operand resolves to.
    struct Resolved {
        enum Kind : uint8_t { None, Hardware, Ram, Place } kind = None;
        uint32_t place = kNoPlace;  // Place: its ROM offset
        uint16_t address = 0;       // Hardware and Ram
    };

    // `hlPointer`: the operand is a word loaded into HL, which may point at
    // a cartridge register.
    Resolved Resolve(const BankSpan& bank, uint32_t from, NamedOperand operand, bool hlPointer = false) const;
    Resolved ResolveEntry(const BankSpan& bank, const MapItem& item, uint32_t offset) const;
    uint32_t PlaceOf(const BankSpan& bank, uint32_t from, uint16_t target) const;
    std::string_view NameOf(const Resolved& resolved, std::string& scratch) const;
    std::string_view MadeLabel(uint32_t offset, LabelKind kind, std::string& scratch) const;
    void PlaceGivenRamNames();
    void NoteRam(uint16_t address);
    void NoteReference(const BankSpan& bank, const Resolved& resolved, uint32_t from, uint32_t within, RefKind kind);

    std::span<const uint8_t> rom_;
    const RomMap& map_;
    std::vector<Symbol> given_;
    LabelPlaces labels_;
    std::unordered_set<std::string> taken_;   // given names: made ones keep clear of them
    std::vector<std::set<uint32_t>> foreign_;  // per bank
    std::vector<Reference> references_;       // sorted by target once sealed
    std::vector<RamName> ram_;
    std::vector<int32_t> ramIndex_;  // address -> index in ram_, or -1
};

} // namespace tovik
