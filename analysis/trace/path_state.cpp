// How a path's stores, pushes and pops change what it carries.
#include "analysis/trace/path_state.h"

#include "gb/memory_map.h"

namespace tovik {
namespace {

// A path keeps at most this many of its pushes.
constexpr size_t kMaxPathStack = 16;

} // namespace

void PathMemory::Store(std::optional<uint16_t> address, Value value)
{
    if (address && banks_.IsBankRegister(*address)) {
        state_.selected = value.IsKnown() ? banks_.Write(*address, value.v, state_.selected) : -1;
        state_.selectedFrom = -1;
    } else if (address && IsWorkRam(*address)) {
        if (stores_)
            stores_->Note(*address, value);
        if (value.IsKnown()) {
            // Perhaps the high half of a handler's address installed there.
            const auto low = state_.ram.find(uint16_t(*address - 1));
            words_.Store(value.v, low != state_.ram.end() ? std::optional<uint8_t>(low->second.v) : std::nullopt);
            state_.ram[*address] = value;
        } else {
            state_.ram.erase(*address);
        }
    } else if (!address || RegionOf(*address) == MemoryRegion::Echo) {
        state_.ram.clear();  // anywhere, or through the echo of work RAM
    }
}

Value PathMemory::Load(uint16_t address)
{
    read = address;
    const auto it = state_.ram.find(address);
    return it == state_.ram.end() ? Value{} : it->second;
}

void PathMemory::Push(Value high, Value low)
{
    if (state_.stack.size() >= kMaxPathStack)
        state_.stack.erase(state_.stack.begin());
    state_.stack.push_back({high, low});
}

std::array<Value, 2> PathMemory::Pop()
{
    if (state_.stack.empty())
        return {};  // pushed before the routine began
    const auto top = state_.stack.back();
    state_.stack.pop_back();
    return top;
}

} // namespace tovik
