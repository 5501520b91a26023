// Tile copies read from the code: each run of code the analysis found is
// walked in address order with the register model; at a loop's backward
// jump, or a call to a routine that is such a loop, the registers tell the
// source, the place in video RAM and the length.
#include "exporter/tile_copies.h"

#include <array>
#include <optional>
#include <unordered_map>

#include "engine/instruction.h"
#include "exporter/register_model.h"

namespace tovik {
namespace {

constexpr uint16_t kBgp = 0xFF47, kObp0 = 0xFF48;
constexpr uint16_t kHdma1 = 0xFF51, kHdma5 = 0xFF55;
// A copy routine's loop starts within this many instructions of its entry.
constexpr int kRoutineSteps = 24;

// A copy loop: one byte read through `source`, written `writes` times through
// `dest`, both stepping up; the loop counts down `countReg` (8 bits, flags
// from its dec) or `countPair` (dec rr; ld a,hi; or lo).
struct LoopShape {
    RegPair source = kNoPair;
    RegPair dest = kNoPair;
    int8_t countReg = -1;
    RegPair countPair = kNoPair;
    uint8_t writes = 0;
};

uint8_t PairMask(RegPair pair) { return uint8_t(1 << kPairHigh[pair] | 1 << kPairLow[pair]); }

// What one loop body does, gathered instruction by instruction.
struct BodyEffects {
    RegPair readPair = kNoPair, writePair = kNoPair;
    int reads = 0, writes = 0;
    std::array<int, 3> step{};         // net steps of bc, de, hl per pass
    std::array<bool, 8> holdsByte{};   // the register holds the byte read
    uint8_t clobbered = 0;             // registers written other than by the loop's own steps
    int8_t decReg = -1;
    RegPair decPair = kNoPair;
    bool bad = false;

    void Read(RegPair pair, uint8_t into)
    {
        bad |= reads++ > 0 || (readPair != kNoPair && readPair != pair);
        readPair = pair;
        Set(into, true);
    }
    void Write(RegPair pair, uint8_t from)
    {
        bad |= !holdsByte[from] || (writePair != kNoPair && writePair != pair);
        writePair = pair;
        ++writes;
    }
    void Set(uint8_t reg, bool byte = false)
    {
        holdsByte[reg] = byte;
        clobbered |= uint8_t(1 << reg);
    }
    void Dec(RegPair pair)
    {
        bad |= decPair != kNoPair;
        decPair = pair;
        --step[pair];
    }
};

// One instruction of a loop body that is not its closing jump.
void Apply(const Instruction& ins, BodyEffects& e)
{
    const uint8_t op = ins.opcode;
    const uint8_t r = (op >> 3) & 7, src = op & 7;
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
        if (src == M)
            e.Read(kHL, r);
        else if (r == M)
            e.Write(kHL, src);
        else
            e.Set(r, e.holdsByte[src]);
        return;
    }
    if (op >= 0x80 && op < 0xC0) {
        e.bad |= src == M;
        if (op < 0xB8)
            e.Set(A);
        return;
    }
    if (op < 0x40 && (src == 4 || src == 5 || src == 6)) {  // inc r, dec r, ld r,n
        e.bad |= r == M;
        if (src == 5 && r != M) {
            e.bad |= e.decReg >= 0;
            e.decReg = int8_t(r);
        }
        e.Set(r);
        return;
    }
    switch (op) {
    case 0x0A: e.Read(kBC, A); return;
    case 0x1A: e.Read(kDE, A); return;
    case 0x2A: e.Read(kHL, A); ++e.step[kHL]; return;
    case 0x02: e.Write(kBC, A); return;
    case 0x12: e.Write(kDE, A); return;
    case 0x22: e.Write(kHL, A); ++e.step[kHL]; return;
    case 0x03: case 0x13: case 0x23: ++e.step[op >> 4]; return;
    case 0x0B: case 0x1B: case 0x2B: e.Dec(RegPair(op >> 4)); return;
    case 0x07: case 0x0F: case 0x17: case 0x1F: case 0x27: case 0x2F: case 0xF0: e.Set(A); return;
    case 0x00: case 0x37: case 0x3F: case 0xF3: case 0xFB: case 0xE0: case 0xFE: return;
    case 0xCB: {
        const uint8_t reg = uint8_t(ins.value & 7);
        e.bad |= reg == M;
        if (ins.value < 0x40 || ins.value >= 0x80)
            e.Set(reg);
        return;
    }
    default: break;
    }
    if (op >= 0xC0 && (op & 7) == 6) {  // alu a,n
        e.Set(A);
        return;
    }
    // A conditional branch inside the loop (waiting for the screen) is
    // fine; anything else that moves control or memory is not a plain copy.
    e.bad |= !(ins.flow == Flow::Jump && ins.conditional);
}

// The copy a loop body makes, or nothing when it is not a plain copy.
// `body` runs from the loop's first instruction to its closing jump.
std::optional<LoopShape> CopyLoopOf(std::span<const Instruction> body)
{
    if (body.size() < 3 || (body.back().opcode != 0x20 && body.back().opcode != 0xC2))
        return std::nullopt;  // closed by jr nz / jp nz
    BodyEffects e;
    for (size_t i = 0; i + 1 < body.size() && !e.bad; ++i)
        Apply(body[i], e);
    if (e.bad || e.reads != 1 || e.writes < 1 || e.writes > 2 || e.readPair == e.writePair ||
        e.step[e.readPair] != 1 || e.step[e.writePair] != e.writes)
        return std::nullopt;
    LoopShape shape{e.readPair, e.writePair, -1, kNoPair, uint8_t(e.writes)};
    const uint8_t pointers = PairMask(e.readPair) | PairMask(e.writePair);
    const size_t n = body.size();
    if (e.decPair != kNoPair) {
        // dec rr sets no flags: the loop tests the pair through a.
        const uint8_t hi = kPairHigh[e.decPair], lo = kPairLow[e.decPair];
        const uint8_t load = body[n - 3].opcode, test = body[n - 2].opcode;
        const bool tests = (load == 0x78 + hi && test == 0xB0 + lo) || (load == 0x78 + lo && test == 0xB0 + hi);
        if (e.decReg >= 0 || !tests || (PairMask(e.decPair) & (pointers | e.clobbered)))
            return std::nullopt;
        shape.countPair = e.decPair;
    } else {
        const uint8_t reg = uint8_t(e.decReg);
        const uint8_t dec = uint8_t(0x05 + 8 * reg);
        if (e.decReg < 0 || body[n - 2].opcode != dec || ((1 << reg) & pointers))
            return std::nullopt;
        shape.countReg = e.decReg;
    }
    for (RegPair p : {kBC, kDE, kHL})
        if (p != e.readPair && p != e.writePair && p != shape.countPair && e.step[p] != 0)
            return std::nullopt;
    if (pointers & e.clobbered & ~(shape.countReg >= 0 ? 1 << shape.countReg : 0))
        return std::nullopt;
    return shape;
}

// The bytes read and the place written, from the registers as the loop
// starts: nothing where one of them is not known.
struct CopyValues {
    uint16_t source, dest;
    uint32_t count;  // bytes read
};

std::optional<CopyValues> ValuesOf(const LoopShape& shape, const RegisterState& s)
{
    const auto source = s.Pair(shape.source), dest = s.Pair(shape.dest);
    uint32_t count = 0;
    if (shape.countPair != kNoPair) {
        const auto c = s.Pair(shape.countPair);
        if (!c || *c == 0)
            return std::nullopt;
        count = *c;
    } else {
        const Value c = s.reg[uint8_t(shape.countReg)];
        if (!c.IsKnown())
            return std::nullopt;
        count = c.v == 0 ? 256 : c.v;
    }
    if (!source || !dest)
        return std::nullopt;
    return CopyValues{*source, *dest, count};
}

// A copy routine seen from its callers: its loop, and for each register the
// loop starts with, the caller's register it came from (Entry values).
struct CopyRoutine {
    LoopShape shape;
    RegisterState atLoop;
};

// The registers at a routine's loop, in the caller's values.
RegisterState FromCaller(const RegisterState& atLoop, const RegisterState& caller)
{
    RegisterState s;
    for (uint8_t r = 0; r < 8; ++r) {
        const Value v = atLoop.reg[r];
        s.reg[r] = v.kind == Value::Entry ? caller.reg[v.v] : v.IsKnown() ? v : Value{};
    }
    return s;
}

// Hears the stores to the palettes and the CGB DMA registers.
class IoMemory : public MemoryObserver {
public:
    void Store(std::optional<uint16_t> address, Value value) override
    {
        if (!address)
            return;
        if (*address >= kBgp && *address <= kObp0 && value.IsKnown())
            palette[*address - kBgp] = value.v;
        if (*address >= kHdma1 && *address < kHdma5)
            hdma[*address - kHdma1] = value;
        if (*address == kHdma5)
            dmaStarted = value;
    }

    std::array<int16_t, 2> palette{-1, -1};  // rBGP, rOBP0 (-1: not written)
    std::array<Value, 4> hdma{};
    std::optional<Value> dmaStarted;
};

class Finder {
public:
    Finder(std::span<const uint8_t> rom, const RomMap& map) : rom_(rom), map_(map) {}

    std::vector<ImageBlock> Run()
    {
        for (uint32_t offset = 0; offset < map_.size;) {
            if (!map_.IsStart(offset)) {
                ++offset;
                continue;
            }
            offset = Walk(offset);
        }
        return std::move(found_);
    }

private:
    struct Step {
        uint32_t offset;
        Instruction ins;
        RegisterState before;
        std::array<int64_t, 3> loadedBy;
    };

    Instruction DecodeStart(uint32_t offset) const
    {
        const uint32_t bankEnd = (offset / kRomBankSize + 1) * kRomBankSize;
        const uint32_t available = std::min<uint32_t>(bankEnd, map_.size) - offset;
        Instruction ins = DecodeAt(&rom_[offset], available, CpuAddressOf(offset));
        if (ins.flow == Flow::Stop)
            ins.length = 2;
        return ins;
    }

    // One run of code from `start` until control leaves it, another routine
    // begins, or the code ends; returns the offset after it.
    uint32_t Walk(uint32_t start)
    {
        std::vector<Step> steps;
        RegisterState regs;
        std::array<int64_t, 3> loadedBy{-1, -1, -1};
        IoMemory io;
        const size_t firstFound = found_.size();
        std::vector<std::array<int16_t, 2>> paletteAt;  // per copy found: the palettes then
        const uint32_t bankEnd = (start / kRomBankSize + 1) * kRomBankSize;
        uint32_t offset = start;
        while (offset < map_.size && offset < bankEnd && map_.IsStart(offset)) {
            if (offset != start && map_.label[offset] == LabelKind::Call)
                break;  // another routine, entered with other registers
            const Instruction ins = DecodeStart(offset);
            steps.push_back({offset, ins, regs, loadedBy});
            offset += ins.length;
            const size_t before = found_.size();
            bool ends = false;
            switch (ins.flow) {
            case Flow::Call:
            case Flow::Rst:
                if (ins.flow == Flow::Call)
                    CopyCalled(steps.back());
                regs.Forget();
                loadedBy = {-1, -1, -1};
                break;
            case Flow::Jump:
                if (ins.conditional)
                    CopyInLoop(steps);
                ends = !ins.conditional;
                break;
            case Flow::Return:
            case Flow::JumpHl: ends = !ins.conditional; break;
            default:
                ApplyInstruction(ins, regs, io);
                NoteLoads(ins, steps.back().offset, regs, steps.back().before, loadedBy);
                if (io.dmaStarted) {
                    CopyByDma(io, steps.back().offset);
                    io.dmaStarted.reset();
                }
                break;
            }
            for (size_t i = before; i < found_.size(); ++i)
                paletteAt.push_back(io.palette);
            if (ends)
                break;
        }
        // A palette set after the copy on the same path still shows it.
        for (size_t i = firstFound; i < found_.size(); ++i) {
            const auto& then = paletteAt[i - firstFound];
            const int16_t shades = then[0] >= 0 ? then[0] : io.palette[0] >= 0 ? io.palette[0] : then[1];
            if (shades >= 0)
                found_[i].palette = uint8_t(shades);
        }
        return offset > start ? offset : start + 1;
    }

    // Which ld rr,nn gave each pair its value, for the bank of its operand.
    static void NoteLoads(const Instruction& ins, uint32_t offset, const RegisterState& now, const RegisterState& before,
                          std::array<int64_t, 3>& loadedBy)
    {
        for (RegPair p : {kBC, kDE, kHL}) {
            if (ins.opcode == 0x01 + 0x10 * p)
                loadedBy[p] = offset;
            else if (now.Pair(p) != before.Pair(p))
                loadedBy[p] = -1;
        }
    }

    // The ROM offset of `address` used by code at `codeOffset`; -1 when the
    // bank is not known. Bank 0 code learns it from the analysis's bank of
    // the instruction at `loadedAt` (the one that loaded the address).
    int64_t RomOffsetOf(uint16_t address, uint32_t codeOffset, int64_t loadedAt) const
    {
        if (address >= 0x8000)
            return -1;
        if (address < 0x4000 || map_.size <= 2 * kRomBankSize)
            return address;
        if (codeOffset >= kRomBankSize)
            return int64_t(codeOffset / kRomBankSize) * kRomBankSize + (address - 0x4000);
        if (loadedAt >= 0)
            if (const auto it = map_.operandBank.find(uint32_t(loadedAt)); it != map_.operandBank.end())
                return int64_t(it->second) * kRomBankSize + (address - 0x4000);
        return -1;
    }

    void Report(const CopyValues& v, uint8_t writes, uint32_t codeOffset, int64_t loadedAt)
    {
        const uint32_t written = v.count * writes;
        if (v.dest < kTileAreaStart || v.dest + written > kTileAreaEnd)
            return;
        const int64_t source = RomOffsetOf(v.source, codeOffset, loadedAt);
        if (source < 0)
            return;
        ImageBlock block;
        block.offset = uint32_t(source);
        block.length = v.count;
        block.onePlane = writes == 2;
        found_.push_back(block);
    }

    // A loop closed by the conditional jump just walked, back to a place
    // of this walk: an inline copy, with the registers it started with.
    void CopyInLoop(const std::vector<Step>& steps)
    {
        const Step& jump = steps.back();
        const uint32_t target = uint32_t(int64_t(jump.offset) + (int32_t(jump.ins.target) - CpuAddressOf(jump.offset)));
        if (jump.ins.target > CpuAddressOf(jump.offset) || target >= jump.offset)
            return;
        size_t first = steps.size();
        while (first > 0 && steps[first - 1].offset >= target)
            --first;
        if (first == steps.size() || steps[first].offset != target)
            return;
        std::vector<Instruction> body;
        for (size_t i = first; i < steps.size(); ++i)
            body.push_back(steps[i].ins);
        const auto shape = CopyLoopOf(body);
        if (!shape)
            return;
        if (const auto values = ValuesOf(*shape, steps[first].before))
            Report(*values, shape->writes, jump.offset, steps[first].loadedBy[shape->source]);
    }

    // A call to a copy routine, with the registers at the call.
    void CopyCalled(const Step& call)
    {
        const int64_t callee = RomOffsetOf(call.ins.target, call.offset, call.offset);
        if (callee < 0)
            return;
        const auto routine = RoutineAt(uint32_t(callee));
        if (!routine)
            return;
        const RegisterState s = FromCaller(routine->atLoop, call.before);
        const RegPair given = routine->atLoop.EntryPair(routine->shape.source);
        if (const auto values = ValuesOf(routine->shape, s))
            Report(*values, routine->shape.writes, call.offset, given == kNoPair ? -1 : call.loadedBy[given]);
    }

    // The copy loop a routine runs, once per routine: its first backward
    // conditional jump, reached by straight code from its entry that
    // neither calls nor leaves.
    const std::optional<CopyRoutine>& RoutineAt(uint32_t entry)
    {
        if (const auto it = routines_.find(entry); it != routines_.end())
            return it->second;
        std::optional<CopyRoutine> result;
        std::vector<std::pair<uint32_t, Instruction>> code;
        uint32_t offset = entry;
        const uint32_t bankEnd = (entry / kRomBankSize + 1) * kRomBankSize;
        for (int n = 0; n < kRoutineSteps && offset < bankEnd && offset < map_.size && map_.IsStart(offset); ++n) {
            const Instruction ins = DecodeStart(offset);
            code.emplace_back(offset, ins);
            offset += ins.length;
            if (ins.flow == Flow::Jump && ins.conditional && ins.target < CpuAddressOf(code.back().first)) {
                result = LoopOfRoutine(code, ins.target);
                if (result)
                    break;
                continue;
            }
            const bool straight = ins.flow == Flow::Next || ins.flow == Flow::Halt ||
                                  (ins.conditional && (ins.flow == Flow::Jump || ins.flow == Flow::Return));
            if (!straight)
                break;
        }
        return routines_.emplace(entry, result).first->second;
    }

    static std::optional<CopyRoutine> LoopOfRoutine(const std::vector<std::pair<uint32_t, Instruction>>& code,
                                                    uint16_t target)
    {
        const uint32_t base = code.front().first - CpuAddressOf(code.front().first);
        size_t first = 0;
        while (first < code.size() && code[first].first != base + target)
            ++first;
        if (first == code.size())
            return std::nullopt;
        std::vector<Instruction> body;
        for (size_t i = first; i < code.size(); ++i)
            body.push_back(code[i].second);
        const auto shape = CopyLoopOf(body);
        if (!shape)
            return std::nullopt;
        RegisterState s = RegisterState::AtEntry();
        IoMemory ignore;
        for (size_t i = 0; i < first; ++i)
            if (code[i].second.flow == Flow::Next)
                ApplyInstruction(code[i].second, s, ignore);
        return CopyRoutine{*shape, s};
    }

    // rHDMA5 written with constants in rHDMA1-4: a block copied by the CGB.
    void CopyByDma(const IoMemory& io, uint32_t codeOffset)
    {
        for (const Value& v : io.hdma)
            if (!v.IsKnown())
                return;
        const Value mode = *io.dmaStarted;
        if (!mode.IsKnown())
            return;
        const uint16_t source = uint16_t(io.hdma[0].v << 8 | (io.hdma[1].v & 0xF0));
        const uint16_t dest = uint16_t(0x8000 | (io.hdma[2].v & 0x1F) << 8 | (io.hdma[3].v & 0xF0));
        Report({source, dest, uint32_t((mode.v & 0x7F) + 1) * 16}, 1, codeOffset, -1);
    }

    std::span<const uint8_t> rom_;
    const RomMap& map_;
    std::vector<ImageBlock> found_;
    std::unordered_map<uint32_t, std::optional<CopyRoutine>> routines_;
};

} // namespace

std::vector<ImageBlock> FindTileCopies(std::span<const uint8_t> rom, const RomMap& map)
{
    return Finder(rom, map).Run();
}

} // namespace tovik
