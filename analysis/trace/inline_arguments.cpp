// Calls with inline arguments, read by playing the helper on one call site.
#include "analysis/trace/inline_arguments.h"

#include <vector>

#include "analysis/cpu/register_model.h"
#include "engine/instruction.h"
#include "gb/rom_place.h"

namespace tovik {
namespace {

// Instructions played before giving up.
constexpr int kMaxSteps = 32;

// The helper's view of memory: the ROM through the view, the stack as
// pushed, and the bank register.
class Played : public MemoryObserver {
public:
    Played(const InlineView& view, uint16_t next) : view_(view)
    {
        stack.push_back({Value::Of(uint8_t(next >> 8)), Value::Of(uint8_t(next))});
    }

    void Store(std::optional<uint16_t> address, Value value) override
    {
        if (address && value.IsKnown() && view_.isBankRegister(*address))
            bank = view_.bankWritten(*address, value.v);
    }
    Value Fetch(uint16_t address) override
    {
        const auto byte = address < kRomSpaceEnd ? view_.byteAt(address) : std::nullopt;
        return byte ? Value::Of(*byte) : Value{};
    }
    void Push(Value high, Value low) override { stack.push_back({high, low}); }
    std::array<Value, 2> Pop() override
    {
        if (stack.empty())
            return {};
        const auto top = stack.back();
        stack.pop_back();
        return top;
    }

    // A known word on the stack just past the call site: where it returns.
    std::optional<uint16_t> Resume(uint16_t next) const
    {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if ((*it)[0].IsKnown() && (*it)[1].IsKnown()) {
                const uint16_t word = uint16_t((*it)[0].v << 8 | (*it)[1].v);
                if (word > next && word <= next + kMaxInlineArguments)
                    return word;
            }
        return std::nullopt;
    }

    std::vector<std::array<Value, 2>> stack;
    int32_t bank = -1;

private:
    const InlineView& view_;
};

std::optional<InlineCall> Finish(const Played& played, uint16_t next, std::optional<uint16_t> target)
{
    const auto resume = played.Resume(next);
    if (!target || !resume || *target >= kRomSpaceEnd)
        return std::nullopt;
    return InlineCall{*resume, *target, played.bank};
}

} // namespace

std::optional<InlineCall> ReadInlineCall(const InlineView& view, uint16_t helper, uint16_t next)
{
    Played played(view, next);
    RegisterState s;
    uint16_t pc = helper;
    for (int n = 0; n < kMaxSteps; ++n) {
        uint8_t bytes[3];
        for (uint16_t i = 0; i < 3; ++i)
            bytes[i] = view.byteAt(uint16_t(pc + i)).value_or(0);
        if (!view.byteAt(pc))
            return std::nullopt;
        const Instruction ins = DecodeAt(bytes, 3, pc);
        switch (ins.flow) {
        case Flow::JumpHl:
            return Finish(played, next, s.Pair(kHL));
        case Flow::Return: {
            if (ins.conditional)
                return std::nullopt;
            const auto top = played.Pop();  // push de ; ret: a jump to what was pushed
            const bool known = top[0].IsKnown() && top[1].IsKnown();
            return Finish(played, next, known ? std::optional<uint16_t>(uint16_t(top[0].v << 8 | top[1].v)) : std::nullopt);
        }
        case Flow::Call:
        case Flow::Rst:
            // A call to a lone jp (hl): a call through HL.
            if (!ins.conditional && view.byteAt(ins.target) == std::optional<uint8_t>(0xE9))
                return Finish(played, next, s.Pair(kHL));
            return std::nullopt;
        case Flow::Jump:
            if (ins.conditional)
                return std::nullopt;
            pc = ins.target;
            continue;
        case Flow::Undefined:
        case Flow::Stop:
            return std::nullopt;
        default:
            ApplyInstruction(ins, s, played);
            pc = uint16_t(pc + ins.length);
        }
    }
    return std::nullopt;
}

} // namespace tovik
