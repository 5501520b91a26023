// Script interpreters' handler tables, their far-call handler, and the far calls in script bytes.
#include "analysis/trace/script_calls.h"

#include <algorithm>
#include <array>

#include "analysis/cpu/sm83_effects.h"
#include "analysis/trace/uncalled_routines.h"
#include "engine/cartridge_header.h"
#include "engine/instruction.h"
#include "gb/rom_place.h"

namespace tovik {
namespace {

struct Fields {
    uint8_t low, high, bank, count;
};
// An address's two bytes side by side, low first; the bank and the count
// in the other two.
constexpr std::array<Fields, 6> kFieldOrders = {{
    {0, 1, 2, 3}, {0, 1, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
}};
constexpr uint32_t kMaxEntries = 256;

struct Read {
    HandlerTable table;
    uint32_t found = 0;
};

Read ReadWith(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset, uint32_t banks, const Fields& f)
{
    Read read;
    read.table = {offset, f.low, f.high, f.bank, f.count, {}, {}};
    uint32_t filled = 0;
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        const uint32_t at = offset + i * kHandlerEntryBytes;
        if (at + kHandlerEntryBytes > rom.size() ||
            (at + kHandlerEntryBytes - 1) / kRomBankSize != offset / kRomBankSize)
            break;
        const uint8_t* e = rom.data() + at;
        if ((e[0] | e[1] | e[2] | e[3]) == 0) {
            read.table.handlers.push_back(UINT32_MAX);
            read.table.counts.push_back(0);
            continue;
        }
        const uint16_t address = uint16_t(e[f.low] | e[f.high] << 8);
        const uint32_t bank = e[f.bank];
        if (e[f.count] > kMaxScriptArguments || address < kHeaderEnd || address >= kRomSpaceEnd || bank >= banks ||
            (address >= kSwitchableStart && bank == 0))
            break;
        const uint32_t handler = address < kSwitchableStart ? address : OffsetOf(bank, address);
        if (handler >= rom.size())
            break;
        ++filled;
        read.found += map.role[handler] == ByteRole::Start;
        read.table.handlers.push_back(handler);
        read.table.counts.push_back(e[f.count]);
    }
    if (read.found < kMinHandlers || read.found * 4 < filled * 3)
        read.found = 0;
    return read;
}

bool IsStart(const RomMap& map, uint32_t offset, uint8_t opcode, std::span<const uint8_t> rom)
{
    return offset < rom.size() && map.role[offset] == ByteRole::Start && rom[offset] == opcode;
}

// The instructions found from `offset` on, in a row, up to `limit` of
// them: whether three of them in a row are ld a,(hl+) ; push af ; inc sp.
bool PushesBytes(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset, int limit)
{
    const uint32_t end = (offset / kRomBankSize + 1) * kRomBankSize;
    for (int n = 0; n < limit && offset + 2 < std::min<size_t>(end, rom.size()); ++n) {
        if (map.role[offset] != ByteRole::Start)
            return false;
        if (IsStart(map, offset, 0x2A, rom) && IsStart(map, offset + 1, 0xF5, rom) &&
            IsStart(map, offset + 2, 0x33, rom))
            return true;
        offset += kOpcodeTable[rom[offset]].length;
    }
    return false;
}

} // namespace

std::optional<HandlerTable> ReadHandlerTable(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset,
                                             uint32_t banks)
{
    std::optional<Read> best;
    bool tie = false;
    for (const Fields& f : kFieldOrders) {
        Read read = ReadWith(rom, map, offset, banks, f);
        if (read.found == 0)
            continue;
        if (best && read.found == best->found)
            tie = true;
        else if (!best || read.found > best->found)
            best = std::move(read), tie = false;
    }
    if (!best || tie)
        return std::nullopt;
    return best->table;
}

std::optional<uint32_t> FirstOpcode(std::span<const uint8_t> rom, const RomMap& map, uint32_t load)
{
    if (load < 8 || load + 4 >= rom.size() || map.role[load] != ByteRole::Start)
        return std::nullopt;
    const uint8_t ld = rom[load];
    const uint8_t add = ld == 0x01 ? 0x09 : ld == 0x11 ? 0x19 : 0;  // add hl,bc / add hl,de
    if (add == 0 || !IsStart(map, load + 3, add, rom))
        return std::nullopt;
    const uint8_t read = rom[load + 4];
    const bool down = read == 0x3A;  // ld a,(hl-): the entry's last byte first
    if (map.role[load + 4] != ByteRole::Start || !(down || read == 0x2A || read == 0x7E))
        return std::nullopt;
    // Back from the load: inc/dec hl, then add hl,hl twice (four bytes an
    // entry), then hl set to the opcode (ld h,0 and ld l,r either way round).
    int32_t adjust = 0;
    uint32_t at = load - 1;
    for (int n = 0; n < 3 && at > 0 && map.role[at] == ByteRole::Start && (rom[at] == 0x23 || rom[at] == 0x2B); ++n)
        adjust += rom[at] == 0x23 ? 1 : -1, --at;
    if (at < 6 || !IsStart(map, at, 0x29, rom) || !IsStart(map, at - 1, 0x29, rom))
        return std::nullopt;
    at -= 2;
    auto setsL = [&](uint32_t o) {  // ld l,r from another register
        return map.role[o] == ByteRole::Start && rom[o] >= 0x68 && rom[o] <= 0x6F && rom[o] != 0x6D && rom[o] != 0x6E;
    };
    auto clearsH = [&](uint32_t o) { return IsStart(map, o, 0x26, rom) && rom[o + 1] == 0x00; };
    if (!((setsL(at) && clearsH(at - 2)) || (clearsH(at - 1) && setsL(at - 2))))
        return std::nullopt;
    // Entry of opcode op at table + 4*op + adjust, or three below that when
    // read down: the table's first entry is the opcode that puts it there.
    const int32_t first = (down ? 3 : 0) - adjust;
    if (first < 0 || first % int32_t(kHandlerEntryBytes) != 0 || !PushesBytes(rom, map, load + 4, 48))
        return std::nullopt;
    return uint32_t(first) / kHandlerEntryBytes;
}

std::optional<FarArguments> ReadFarHandler(std::span<const uint8_t> rom, const RomMap& map, uint32_t handler,
                                           uint8_t count, const std::function<bool(uint32_t)>& isFarCall)
{
    if (count != 3)  // bank and address alone: where they sit among the bytes is then plain
        return std::nullopt;
    // Where each register's value came from: a byte of the stack, by its
    // distance above the handler's entry stack pointer; -1 otherwise.
    std::array<int32_t, 8> from;
    from.fill(-1);
    std::optional<int32_t> hl;  // where HL points in the stack, that way
    int32_t pushed = 0;
    const uint32_t bankEnd = (handler / kRomBankSize + 1) * kRomBankSize;
    uint32_t at = handler;
    for (int n = 0; n < 24; ++n) {
        if (at >= rom.size() || at >= bankEnd || map.role[at] != ByteRole::Start)
            return std::nullopt;
        const uint8_t op = rom[at];
        const uint8_t length = kOpcodeTable[op].length;
        if (at + length > rom.size())
            return std::nullopt;
        if (op == 0xF8) {  // ld hl,sp+e
            hl = int32_t(int8_t(rom[at + 1])) - pushed;
            from[H] = from[L] = -1;
        } else if (op == 0x2A || op == 0x3A) {  // ld a,(hl+) / ld a,(hl-)
            if (!hl)
                return std::nullopt;
            from[A] = *hl;
            *hl += op == 0x2A ? 1 : -1;
        } else if (op == 0x23 || op == 0x2B) {
            if (hl)
                *hl += op == 0x23 ? 1 : -1;
            from[H] = from[L] = -1;
        } else if (op >= 0x40 && op < 0x80 && op != 0x76 && (op >> 3 & 7) != M) {  // ld r,r' / ld r,(hl)
            const uint8_t to = op >> 3 & 7, source = op & 7;
            if (source == M && !hl)
                return std::nullopt;
            from[to] = source == M ? *hl : from[source];
            if (to == H || to == L)
                hl.reset();
        } else if (op == 0xC5 || op == 0xD5 || op == 0xE5 || op == 0xF5) {
            pushed += 2;
        } else if (op == 0xCD) {
            const uint16_t target = uint16_t(rom[at + 1] | rom[at + 2] << 8);
            if (target >= kSwitchableStart || !isFarCall(target))
                return std::nullopt;
            const int32_t e = from[E], lo = from[L], hi = from[H];
            const int32_t base = std::min({e, lo, hi});
            if (base < 2 || std::max({e, lo, hi}) - base != count - 1 || e == lo || e == hi || lo == hi)
                return std::nullopt;
            // Pushed one at a time, the script's first byte is the highest.
            auto place = [&](int32_t o) { return uint8_t(count - 1 - (o - base)); };
            return FarArguments{place(e), place(lo), place(hi)};
        } else {
            return std::nullopt;
        }
        at += length;
    }
    return std::nullopt;
}

std::vector<uint32_t> ScriptFarCalls(std::span<const uint8_t> rom, const RomMap& map, const HandlerTable& table,
                                     uint32_t firstOpcode, uint32_t opcode, const FarArguments& arguments,
                                     uint32_t banks)
{
    std::vector<uint32_t> found;
    if (opcode < firstOpcode || opcode - firstOpcode >= table.counts.size())
        return found;
    const uint32_t count = table.counts[opcode - firstOpcode];
    auto handled = [&](uint8_t op) {
        return op >= firstOpcode && op - firstOpcode < table.handlers.size() &&
               table.handlers[op - firstOpcode] != UINT32_MAX;
    };
    for (uint32_t at = 0; at + 1 + count < rom.size(); ++at) {
        if (rom[at] != opcode || map.role[at] != ByteRole::Data)
            continue;
        const uint32_t end = std::min<size_t>((at / kRomBankSize + 1) * kRomBankSize, rom.size());
        const uint8_t* a = rom.data() + at + 1;
        if (at + 1 + count > end)
            continue;
        bool data = true;
        for (uint32_t i = 1; i <= count; ++i)
            data = data && map.role[at + i] == ByteRole::Data;
        const uint16_t address = uint16_t(a[arguments.low] | a[arguments.high] << 8);
        const uint32_t bank = a[arguments.bank];
        if (!data || address < kSwitchableStart || address >= kRomSpaceEnd || bank == 0 || bank >= banks)
            continue;
        // Two more opcodes of the table after it: script bytes, not any data.
        uint32_t next = at + 1 + count;
        bool script = true;
        for (int n = 0; n < 2 && script; ++n) {
            script = next < end && handled(rom[next]);
            if (script)
                next += 1 + table.counts[rom[next] - firstOpcode];
        }
        const uint32_t target = OffsetOf(bank, address);
        if (!script || next > end || target >= rom.size() || map.role[target] != ByteRole::Data ||
            map.why[target] != DataWhy::Unreached || !ReadsAsRoutine(rom, map, target))
            continue;
        found.push_back(target);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace tovik
