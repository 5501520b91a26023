// The SM83's instruction effects against a table written from the CPU's documented behaviour, run by both models of it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/cpu/path_machine.h"
#include "analysis/cpu/register_model.h"
#include "engine/instruction.h"

namespace tovik {
namespace {

// Checks SM83 instructions by giving one table of register states to two evaluators. Each row
// names the registers before, a few bytes of machine code and the registers after. The first test
// wraps those bytes in a small program that loads the registers and stores them into video RAM,
// runs it in the path machine and reads the result from the recorded stores. The second feeds the
// same bytes straight to the register model, one decoded instruction at a time, and compares A and
// the three pairs but neither F nor SP.
constexpr uint8_t fZ = 0x80, fN = 0x40, fH = 0x20, fC = 0x10;

struct Regs {
    uint8_t a = 0, f = 0;
    // The defaults put 1 to 6 into B, C, D, E, H and L, so a result landing in the wrong register
    // shows up as a wrong number. SP starts in work RAM, which gives rows that push somewhere to
    // write.
    uint16_t bc = 0x0102, de = 0x0304, hl = 0x0506, sp = 0xDFF0;
};

// `fromFOrSp`: the result depends on F or SP, which the register model does not hold.
struct Row {
    const char* what;
    // The low four bits of `f` must be 0 here, because the path machine's program loads F with pop
    // af, which drops them.
    Regs before;
    // One or more whole instructions, run in order from a single starting state. They must not
    // branch: the path machine's program runs on from the last of them into the code that stores
    // the registers.
    std::vector<uint8_t> bytes;
    Regs after;
    // Last and defaulted, so that a row can leave it out. When true, the register model may leave
    // any of the row's registers unknown, but a value it does claim still has to match. The path
    // machine's test ignores it and demands every byte.
    bool fromFOrSp = false;
};

// A register left out keeps its default, so leaving it out of both states also checks that the
// code did not touch it. A row that changes a pair in `before` must repeat that pair in `after`,
// even when the instruction only reads it.
Regs R(uint8_t a, uint8_t f, uint16_t bc = 0x0102, uint16_t de = 0x0304, uint16_t hl = 0x0506, uint16_t sp = 0xDFF0)
{
    return {a, f, bc, de, hl, sp};
}

// H is the carry or borrow at bit 3 for 8-bit arithmetic and the carry out of bit 11 for add hl.
// In the first row 3A + C6 = 100: A becomes 00, A + 6 = 10 in the low digits sets H, and the ninth
// bit sets C. With daa, 19 + 28 gives 41 with H set, and the correction of 6 makes it 47. Rows
// where a shift feeds a rotate directly are not marked `fromFOrSp`, so the register model has to
// carry a known carry between instructions.
const std::vector<Row> kRows = {
    // The ALU.
    {"add a,n: half and full carry to zero", R(0x3A, 0), {0xC6, 0xC6}, R(0x00, fZ | fH | fC)},
    {"add a,n: half carry only, N cleared", R(0x0F, fN), {0xC6, 0x01}, R(0x10, fH)},
    {"adc a,n takes the carry in", R(0x0F, fC), {0xCE, 0x00}, R(0x10, fH), true},
    {"adc a,n: ff + 0 + carry", R(0xFF, fC), {0xCE, 0x00}, R(0x00, fZ | fH | fC), true},
    {"adc a,d without a carry in", R(0x3A, 0, 0x0102, 0xC604), {0x8A}, R(0x00, fZ | fH | fC, 0x0102, 0xC604), true},
    {"sub a,n: half borrow", R(0x3E, 0), {0xD6, 0x0F}, R(0x2F, fN | fH)},
    {"sub a,n: borrow", R(0x3E, 0), {0xD6, 0x40}, R(0xFE, fN | fC)},
    {"sub b to zero", R(0x3E, 0, 0x3E02), {0x90}, R(0x00, fZ | fN, 0x3E02)},
    {"sbc a,n takes the carry in", R(0x10, fC), {0xDE, 0x00}, R(0x0F, fN | fH), true},
    {"sbc a,h: 0 - ff - carry", R(0x00, fC, 0x0102, 0x0304, 0xFF06), {0x9C},
     R(0x00, fZ | fN | fH | fC, 0x0102, 0x0304, 0xFF06), true},
    {"and n sets H", R(0x5A, fN | fC), {0xE6, 0x3F}, R(0x1A, fH)},
    {"and n to zero", R(0x5A, 0), {0xE6, 0xA5}, R(0x00, fZ | fH)},
    {"xor e to zero", R(0xFF, 0xF0, 0x0102, 0x03FF), {0xAB}, R(0x00, fZ, 0x0102, 0x03FF)},
    {"or h clears the flags", R(0x10, 0xF0, 0x0102, 0x0304, 0x8106), {0xB4}, R(0x91, 0, 0x0102, 0x0304, 0x8106)},
    {"cp n: less, a kept", R(0x3C, 0), {0xFE, 0x40}, R(0x3C, fN | fC)},
    {"cp n: equal", R(0x3C, 0), {0xFE, 0x3C}, R(0x3C, fZ | fN)},
    {"cp l: half borrow", R(0x3C, 0, 0x0102, 0x0304, 0x052F), {0xBD}, R(0x3C, fN | fH, 0x0102, 0x0304, 0x052F)},
    {"sub a is 0 whatever a held", R(0x77, fC), {0x97}, R(0x00, fZ | fN)},
    {"xor a is 0 whatever a held", R(0x77, fN | fH | fC), {0xAF}, R(0x00, fZ)},
    // inc and dec of 8 bits keep the carry.
    {"inc b: ff to 00", R(0, fC, 0xFF02), {0x04}, R(0, fZ | fH | fC, 0x0002)},
    {"inc b: half carry, N cleared", R(0, fN, 0x0F02), {0x04}, R(0, fH, 0x1002)},
    {"dec b to zero", R(0, 0, 0x0102), {0x05}, R(0, fZ | fN, 0x0002)},
    {"dec b: half borrow", R(0, fC, 0x1002), {0x05}, R(0, fN | fH | fC, 0x0F02)},
    {"dec c: 00 to ff", R(0, fZ, 0x0100), {0x0D}, R(0, fN | fH, 0x01FF)},
    {"inc l: ff to 00, h untouched", R(0, 0, 0x0102, 0x0304, 0x05FF), {0x2C}, R(0, fZ | fH, 0x0102, 0x0304, 0x0500)},
    // 16 bits.
    {"inc bc leaves the flags", R(0, 0xF0, 0xFFFF), {0x03}, R(0, 0xF0, 0x0000)},
    {"dec de leaves the flags", R(0, 0, 0x0102, 0x0000), {0x1B}, R(0, 0, 0x0102, 0xFFFF)},
    {"add hl,bc: carry out of bit 11, Z kept", R(0, fZ | fN, 0x0001, 0x0304, 0x0FFF), {0x09},
     R(0, fZ | fH, 0x0001, 0x0304, 0x1000)},
    {"add hl,bc: both carries, Z kept clear", R(0, 0, 0x0001, 0x0304, 0xFFFF), {0x09},
     R(0, fH | fC, 0x0001, 0x0304, 0x0000)},
    {"add hl,hl: carry out of bit 15", R(0, fZ, 0x0102, 0x0304, 0x8000), {0x29}, R(0, fZ | fC, 0x0102, 0x0304, 0x0000)},
    {"add hl,sp", R(0, 0, 0x0102, 0x0304, 0x0001, 0xDFFF), {0x39}, R(0, fH, 0x0102, 0x0304, 0xE000, 0xDFFF), true},
    {"add sp,e: H and C from the low byte, Z and N cleared", R(0, fZ | fN, 0x0102, 0x0304, 0x0506, 0xDFF8),
     {0xE8, 0x08}, R(0, fH | fC, 0x0102, 0x0304, 0x0506, 0xE000), true},
    {"add sp,-1 on a low byte of 00: no carry", R(0, 0xF0, 0x0102, 0x0304, 0x0506, 0xD000), {0xE8, 0xFF},
     R(0, 0, 0x0102, 0x0304, 0x0506, 0xCFFF), true},
    {"add sp,-1 on a low byte of 01: both carries", R(0, 0, 0x0102, 0x0304, 0x0506, 0xD001), {0xE8, 0xFF},
     R(0, fH | fC, 0x0102, 0x0304, 0x0506, 0xD000), true},
    {"ld hl,sp+e: H from bit 3", R(0, fZ | fN, 0x0102, 0x0304, 0x0506, 0xD00F), {0xF8, 0x01},
     R(0, fH, 0x0102, 0x0304, 0xD010, 0xD00F), true},
    {"ld hl,sp+e: C from bit 7", R(0, 0, 0x0102, 0x0304, 0x0506, 0xD0F0), {0xF8, 0x20},
     R(0, fC, 0x0102, 0x0304, 0xD110, 0xD0F0), true},
    {"ld hl,sp-2", R(0, 0, 0x0102, 0x0304, 0x0506, 0xD002), {0xF8, 0xFE}, R(0, fH | fC, 0x0102, 0x0304, 0xD000, 0xD002),
     true},
    // Rotates of a clear Z; those of the CB page set it.
    {"rlca: bit 7 to the carry and bit 0", R(0x80, 0), {0x07}, R(0x01, fC)},
    {"rlca of 0 clears Z", R(0x00, fZ), {0x07}, R(0x00, 0)},
    {"rlc a of 0 sets Z", R(0x00, 0), {0xCB, 0x07}, R(0x00, fZ)},
    {"rla: the carry into bit 0", R(0x00, fC), {0x17}, R(0x01, 0), true},
    {"rla of 80 without a carry: 0 with Z clear", R(0x80, 0), {0x17}, R(0x00, fC), true},
    {"rl a of 80 without a carry: Z set", R(0x80, 0), {0xCB, 0x17}, R(0x00, fZ | fC), true},
    {"rrca: bit 0 to the carry and bit 7", R(0x01, 0), {0x0F}, R(0x80, fC)},
    {"rra: the carry into bit 7", R(0x00, fC), {0x1F}, R(0x80, 0), true},
    {"rra of 01: 0 with Z clear", R(0x01, 0), {0x1F}, R(0x00, fC), true},
    {"rr c: the carry into bit 7", R(0, fC, 0x0100), {0xCB, 0x19}, R(0, 0, 0x0180), true},
    {"rrc b", R(0, 0, 0x0102), {0xCB, 0x08}, R(0, fC, 0x8002)},
    {"sla a", R(0x80, 0), {0xCB, 0x27}, R(0x00, fZ | fC)},
    {"sra d keeps bit 7", R(0, 0, 0x0102, 0x8104), {0xCB, 0x2A}, R(0, fC, 0x0102, 0xC004)},
    {"srl e", R(0, 0, 0x0102, 0x0301), {0xCB, 0x3B}, R(0, fZ | fC, 0x0102, 0x0300)},
    {"swap a clears the carry", R(0xF0, fC), {0xCB, 0x37}, R(0x0F, 0)},
    // The carry a shift of a known value leaves, taken in by the next rotate.
    {"sla c ; rl b: a word doubled, bit 7 of C into B", R(0, 0, 0x0181), {0xCB, 0x21, 0xCB, 0x10}, R(0, 0, 0x0302)},
    {"sla c ; rl b of 8040: the carry out of B", R(0, 0, 0x8040), {0xCB, 0x21, 0xCB, 0x10}, R(0, fZ | fC, 0x0080)},
    {"srl b ; rr c: a word halved, bit 0 of B into C", R(0, 0, 0x0300), {0xCB, 0x38, 0xCB, 0x19}, R(0, 0, 0x0180)},
    {"sla c ; ld a,n ; rl b: the carry kept by a load", R(0, 0, 0x0181), {0xCB, 0x21, 0x3E, 0x05, 0xCB, 0x10},
     R(0x05, 0, 0x0302), true},
    {"swap b of 0 sets Z", R(0, 0, 0x0002), {0xCB, 0x30}, R(0, fZ, 0x0002)},
    // bit sets H, clears N and keeps the carry; res and set touch no flag.
    {"bit 7,a of a set bit", R(0x80, fN | fC), {0xCB, 0x7F}, R(0x80, fH | fC)},
    {"bit 0,a of a clear bit", R(0x80, 0), {0xCB, 0x47}, R(0x80, fZ | fH)},
    {"bit 3,h", R(0, fZ, 0x0102, 0x0304, 0x0806), {0xCB, 0x5C}, R(0, fH, 0x0102, 0x0304, 0x0806)},
    {"res 0,a", R(0xFF, 0xF0), {0xCB, 0x87}, R(0xFE, 0xF0)},
    {"set 7,l", R(0, 0, 0x0102, 0x0304, 0x0500), {0xCB, 0xFD}, R(0, 0, 0x0102, 0x0304, 0x0580)},
    // daa after an add and after a sub of decimal bytes.
    {"45 + 38 = 83", R(0x45, 0), {0xC6, 0x38, 0x27}, R(0x83, 0), true},
    {"19 + 28 = 47: the half carry", R(0x19, 0), {0xC6, 0x28, 0x27}, R(0x47, 0), true},
    {"99 + 1 = 100", R(0x99, 0), {0xC6, 0x01, 0x27}, R(0x00, fZ | fC), true},
    {"90 + 90 = 180: the carry of the add", R(0x90, 0), {0xC6, 0x90, 0x27}, R(0x80, fC), true},
    {"47 - 28 = 19: the half borrow", R(0x47, 0), {0xD6, 0x28, 0x27}, R(0x19, fN), true},
    {"10 - 20 = -10: the borrow", R(0x10, 0), {0xD6, 0x20, 0x27}, R(0x90, fN | fC), true},
    {"0 - 1 = -1: both", R(0x00, 0), {0xD6, 0x01, 0x27}, R(0x99, fN | fC), true},
    {"25 - 25 = 0", R(0x25, 0), {0xD6, 0x25, 0x27}, R(0x00, fZ | fN), true},
    // The accumulator and the carry.
    {"cpl sets N and H, keeps Z and C", R(0x35, fZ | fC), {0x2F}, R(0xCA, fZ | fN | fH | fC)},
    {"scf keeps Z", R(0, fZ | fN | fH), {0x37}, R(0, fZ | fC)},
    {"ccf turns a carry off", R(0, fN | fH | fC), {0x3F}, R(0, 0)},
    {"ccf turns a carry on, keeps Z", R(0, fZ), {0x3F}, R(0, fZ | fC)},
    // The register fields and the stack.
    {"ld d,e ; ld h,a ; ld c,b", R(0x11, 0, 0x2233, 0x4455, 0x6677), {0x53, 0x67, 0x48},
     R(0x11, 0, 0x2222, 0x5555, 0x1177)},
    {"push bc ; pop af: F's low bits stay 0", R(0, 0, 0x12FF), {0xC5, 0xF1}, R(0x12, 0xF0, 0x12FF)},
    {"push af ; pop de", R(0x9A, fZ | fC), {0xF5, 0xD1}, R(0x9A, fZ | fC, 0x0102, 0x9A90), true},
    {"push hl ; pop bc", R(0, 0, 0x0102, 0x0304, 0xBEEF), {0xE5, 0xC1}, R(0, 0, 0xBEEF, 0x0304, 0xBEEF)},
};

// --- The path machine ------------------------------------------------------------------

bool VideoRam(uint16_t a) { return a >= 0x8000 && a < 0xA000; }

// The code that sets the registers of `before`, runs `bytes` and stores
// every register into video RAM: A F B C D E H L at 0x8000-0x8007, SP at
// 0x8008.
std::vector<uint8_t> Program(const Regs& before, const std::vector<uint8_t>& bytes)
{
    // F has no load of its own, so it goes through C: B and C take A and F, then push bc and pop
    // af move them over. That needs a working stack first, hence the two loads of SP. The loads
    // after pop af change no flags, so F survives until the row's bytes. Words are stored low byte
    // first: BC = 0102 becomes 01 02 01.
    std::vector<uint8_t> code = {
        0x31, 0xF0, 0xDF,                                   // ld sp,$dff0
        0x01, before.f, before.a,                           // ld bc,af
        0xC5, 0xF1,                                         // push bc ; pop af
        0x01, uint8_t(before.bc), uint8_t(before.bc >> 8),  // ld bc,nn
        0x11, uint8_t(before.de), uint8_t(before.de >> 8),  // ld de,nn
        0x21, uint8_t(before.hl), uint8_t(before.hl >> 8),  // ld hl,nn
        0x31, uint8_t(before.sp), uint8_t(before.sp >> 8),  // ld sp,nn
    };
    code.insert(code.end(), bytes.begin(), bytes.end());
    // The order matters. SP is stored before the push that moves it, and A before it is reused to
    // carry the other registers. F is saved by push af and fetched back last, because pop bc
    // overwrites B and C, which must already be stored. The loads in between leave the flags
    // alone.
    const std::vector<uint8_t> store = {
        0x08, 0x08, 0x80,              // ld ($8008),sp
        0xEA, 0x00, 0x80,              // ld ($8000),a
        0xF5,                          // push af
        0x78, 0xEA, 0x02, 0x80,        // ld a,b ; ld ($8002),a
        0x79, 0xEA, 0x03, 0x80,        // c
        0x7A, 0xEA, 0x04, 0x80,        // d
        0x7B, 0xEA, 0x05, 0x80,        // e
        0x7C, 0xEA, 0x06, 0x80,        // h
        0x7D, 0xEA, 0x07, 0x80,        // l
        0xC1, 0x79, 0xEA, 0x01, 0x80,  // pop bc ; ld a,c ; ld ($8001),a
        0xD3,                          // undefined: the path ends
    };
    code.insert(code.end(), store.begin(), store.end());
    return code;
}

// The first byte after the cartridge header.
constexpr uint32_t kCodeAt = 0x150;

// The registers the path machine ends with; nullopt for a byte not known.
std::array<std::optional<uint8_t>, 10> RunMachine(const Row& row)
{
    const std::vector<uint8_t> code = Program(row.before, row.bytes);
    std::vector<uint8_t> rom(0x8000, 0);
    std::copy(code.begin(), code.end(), rom.begin() + kCodeAt);
    // The analysis's map: the code, instruction by instruction.
    RomMap map;
    map.size = uint32_t(rom.size());
    map.role.resize(rom.size());
    // Steps by whole instructions so that operands are not marked as starts: ld sp at 0x150 gives
    // Start at 0x150, Inside at 0x151 and 0x152, and the next Start at 0x153.
    for (uint32_t at = kCodeAt; at < kCodeAt + code.size();) {
        // No SM83 instruction is longer than 3 bytes, and the code ends far enough before the end
        // of the ROM for reading 3 at any point.
        const Instruction ins = DecodeAt(&rom[at], 3, 0);
        map.role[at] = ByteRole::Start;
        for (uint32_t k = 1; k < ins.length; ++k)
            map.role[at + k] = ByteRole::Inside;
        at += ins.length;
    }
    PathMachine machine(rom, map, VideoRam);
    // An entry stays empty both when its address was never stored to and when the stored value was
    // not known; the caller treats the two alike.
    std::array<std::optional<uint8_t>, 10> out;
    int paths = 0;
    uint64_t steps = 10'000;
    // Addresses below 0x8000 wrap to large unsigned numbers in the subtraction, so one comparison
    // keeps just 0x8000-0x8009. If an address is stored to twice, the later store wins.
    machine.Run(kCodeAt, {}, steps, [&](std::span<const MachineStore> stores) {
        ++paths;
        for (const MachineStore& s : stores)
            if (s.address - 0x8000u < out.size())
                out[s.address - 0x8000] = s.value.known ? std::optional<uint8_t>(s.value.value) : std::nullopt;
    });
    // The program has no branches, so exactly one path must be reported. With none, `out` would be
    // empty; with several, their results would be mixed.
    EXPECT_EQ(paths, 1);
    return out;
}

TEST(Sm83Effects, ThePathMachineRunsEachAsDocumented)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const auto got = RunMachine(row);
        const Regs& x = row.after;
        // In the order of the addresses 0x8000-0x8009 that the program stores to. SP comes low
        // byte first, as ld (nn),sp writes it: E000 is expected as 00, E0.
        const std::array<uint8_t, 10> want = {x.a,
                                              x.f,
                                              uint8_t(x.bc >> 8),
                                              uint8_t(x.bc),
                                              uint8_t(x.de >> 8),
                                              uint8_t(x.de),
                                              uint8_t(x.hl >> 8),
                                              uint8_t(x.hl),
                                              uint8_t(x.sp),
                                              uint8_t(x.sp >> 8)};
        static constexpr const char* kNames[] = {"a", "f", "b", "c", "d", "e", "h", "l", "sp low", "sp high"};
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(kNames[i]);
            // Guards the dereference below. A failure here ends the whole test, so later rows are
            // not run, while a wrong value is reported and the loop goes on.
            ASSERT_TRUE(got[i].has_value());
            EXPECT_EQ(int(*got[i]), int(want[i]));
        }
    }
}

// --- The register model ----------------------------------------------------------------

// A stack for push and pop; the model hears of nothing else here.
class Stack : public MemoryObserver {
public:
    void Store(std::optional<uint16_t>, Value) override {}
    // Kept as {high, low}, the order in which Pop hands them back. In push af ; pop de, A
    // therefore comes back as the high byte, for D.
    void Push(Value high, Value low) override { pushed_.push_back({high, low}); }
    std::array<Value, 2> Pop() override
    {
        // Taking back() of an empty vector is undefined, so an unmatched pop yields two default
        // Values instead. No row pops more than it pushed.
        if (pushed_.empty())
            return {};
        const std::array<Value, 2> top = pushed_.back();
        pushed_.pop_back();
        return top;
    }

private:
    std::vector<std::array<Value, 2>> pushed_;
};

TEST(Sm83Effects, TheRegisterModelKnowsWhatItCanAsDocumented)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        // A new state for each row, so nothing known from one row leaks into the next. F and SP
        // are given no value, which is why `fromFOrSp` exists.
        RegisterState s;
        const Regs& b = row.before;
        s.reg[A] = Value::Of(b.a);
        s.SetPair(kBC, b.bc);
        s.SetPair(kDE, b.de);
        s.SetPair(kHL, b.hl);
        Stack stack;
        // The state and the stack live across the row's instructions, so a pushed pair or a carry
        // reaches the instruction that uses it.
        for (size_t at = 0; at < row.bytes.size();) {
            // Bounded by the bytes left, since unlike the ROM of the other test nothing follows
            // the row's last instruction.
            const Instruction ins = DecodeAt(&row.bytes[at], row.bytes.size() - at, 0);
            ApplyInstruction(ins, s, stack);
            at += ins.length;
        }
        const Regs& x = row.after;
        const std::array<std::pair<Reg, uint8_t>, 7> want = {{{A, x.a},
                                                               {B, uint8_t(x.bc >> 8)},
                                                               {C, uint8_t(x.bc)},
                                                               {D, uint8_t(x.de >> 8)},
                                                               {E, uint8_t(x.de)},
                                                               {H, uint8_t(x.hl >> 8)},
                                                               {L, uint8_t(x.hl)}}};
        for (const auto& [reg, value] : want) {
            SCOPED_TRACE(testing::Message() << "register " << int(reg));
            // Without F and SP the model may not know a result that needs
            // them; whatever it knows is right.
            if (row.fromFOrSp && !s.reg[reg].IsKnown())
                continue;
            // Reached by an unknown register only when the row is not marked, and there not
            // knowing is a failure: the model may not pass by giving up.
            ASSERT_TRUE(s.reg[reg].IsKnown());
            EXPECT_EQ(int(s.reg[reg].v), int(value));
        }
    }
}

} // namespace
} // namespace tovik
