// Where things sit in a cartridge's header, the one statement of its layout:
// the entry point, the entry word the listing starts from, the header's
// fields with the names the source export gives them, the vectors before
// the header, and the cartridge type the analysis reads the bank controller
// from.
#pragma once

#include <cstdint>

namespace tovik {

// The CPU starts at 0x100, usually a nop and a jp whose target is the entry
// word at 0x102-0x103 (low byte first).
inline constexpr uint32_t kEntryPoint = 0x100;
inline constexpr uint32_t kEntryWordOffset = 0x102;

// The header proper, from the Nintendo logo to the global checksum.
inline constexpr uint32_t kHeaderStart = 0x104;
inline constexpr uint32_t kHeaderEnd = 0x150;

inline constexpr uint32_t kTitleOffset = 0x134;
inline constexpr uint32_t kCartridgeTypeOffset = 0x147;

struct HeaderField {
    uint32_t start;
    uint32_t end;
    const char* name;
    const char* label;  // the name Game Boy sources give the field
};

// The fields in order, each [start, end), covering kHeaderStart-kHeaderEnd.
inline constexpr HeaderField kHeaderFields[] = {
    {0x104, 0x134, "logo Nintendo", "HeaderLogo"},
    {kTitleOffset, 0x143, "titolo", "HeaderTitle"},
    {0x143, 0x144, "indicatore CGB", "HeaderCGBFlag"},
    {0x144, 0x146, "codice del nuovo licenziatario", "HeaderNewLicenseeCode"},
    {0x146, kCartridgeTypeOffset, "indicatore SGB", "HeaderSGBFlag"},
    {kCartridgeTypeOffset, 0x148, "tipo di cartuccia", "HeaderCartridgeType"},
    {0x148, 0x149, "dimensione della ROM", "HeaderROMSize"},
    {0x149, 0x14A, "dimensione della RAM", "HeaderRAMSize"},
    {0x14A, 0x14B, "codice di destinazione", "HeaderDestinationCode"},
    {0x14B, 0x14C, "codice del vecchio licenziatario", "HeaderOldLicenseeCode"},
    {0x14C, 0x14D, "versione", "HeaderMaskROMVersion"},
    {0x14D, 0x14E, "checksum dell'intestazione", "HeaderChecksum"},
    {0x14E, 0x150, "checksum globale", "HeaderGlobalChecksum"},
};

// Where the CPU goes on an interrupt: VBlank, LCD STAT, timer, serial, joypad.
inline constexpr uint16_t kInterruptVectors[] = {0x40, 0x48, 0x50, 0x58, 0x60};

// The places the CPU jumps to by itself, with the names Game Boy sources
// give them: the rst vectors, the interrupt vectors and the entry point.
struct FixedPlace {
    uint32_t offset;
    const char* label;
};

inline constexpr FixedPlace kFixedPlaces[] = {
    {0x00, "RST_00"}, {0x08, "RST_08"}, {0x10, "RST_10"}, {0x18, "RST_18"},
    {0x20, "RST_20"}, {0x28, "RST_28"}, {0x30, "RST_30"}, {0x38, "RST_38"},
    {kInterruptVectors[0], "VBlankInterrupt"}, {kInterruptVectors[1], "LCDInterrupt"},
    {kInterruptVectors[2], "TimerInterrupt"}, {kInterruptVectors[3], "SerialInterrupt"},
    {kInterruptVectors[4], "JoypadInterrupt"},
    {kEntryPoint, "EntryPoint"},
};

namespace detail {
constexpr bool FieldsCoverTheHeader()
{
    uint32_t at = kHeaderStart;
    for (const HeaderField& field : kHeaderFields) {
        if (field.start != at || field.end <= field.start)
            return false;
        at = field.end;
    }
    return at == kHeaderEnd;
}
} // namespace detail
static_assert(detail::FieldsCoverTheHeader(), "the header's fields must follow one another from 0x104 to 0x150");
static_assert(kEntryWordOffset + 2 == kHeaderStart);

} // namespace tovik
