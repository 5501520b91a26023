// Where things sit in a cartridge's header, the one statement of its layout:
// the entry point, the entry word the listing starts from, the header's
// fields with the names the source export gives them, and the cartridge
// type the analysis reads the bank controller from.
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
};

// The fields in order, each [start, end), covering kHeaderStart-kHeaderEnd.
inline constexpr HeaderField kHeaderFields[] = {
    {0x104, 0x134, "logo Nintendo"},
    {kTitleOffset, 0x143, "titolo"},
    {0x143, 0x144, "indicatore CGB"},
    {0x144, 0x146, "codice del nuovo licenziatario"},
    {0x146, kCartridgeTypeOffset, "indicatore SGB"},
    {kCartridgeTypeOffset, 0x148, "tipo di cartuccia"},
    {0x148, 0x149, "dimensione della ROM"},
    {0x149, 0x14A, "dimensione della RAM"},
    {0x14A, 0x14B, "codice di destinazione"},
    {0x14B, 0x14C, "codice del vecchio licenziatario"},
    {0x14C, 0x14D, "versione"},
    {0x14D, 0x14E, "checksum dell'intestazione"},
    {0x14E, 0x150, "checksum globale"},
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
