// The tracer's work still to do, how far each task is believed, and the order tasks are taken in.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "analysis/trace/code_origin.h"
#include "analysis/trace/far_tables.h"
#include "analysis/trace/path_state.h"

namespace tovik {

// How far a task is believed: hinted starts are kept whatever follows;
// others are dropped when they run into what cannot be code; guesses also
// when they look like filler or tiles.
enum class Trust : uint8_t { Certain, Normal, Copied, Guess };

struct Task {
    enum Kind : uint8_t { Code, PointerTable, JumpTable, FarTable };
    Kind kind = Code;
    Origin origin;
    uint16_t pc = 0;
    uint32_t entry = 0;  // of a table: the entry to read next
    Trust trust = Trust::Normal;
    PathState state;
    FarLayout layout = FarLayout::BankFirst;  // of a FarTable's entries
};

inline Task CodeTask(const Origin& origin, uint16_t pc, Trust trust, const PathState& state)
{
    return {Task::Code, origin, pc, 0, trust, state};
}

// Levels of trust, the most trusted taken first.
enum Level : uint8_t { kEntryLevel, kBranchLevel, kTableLevel, kHintLevel, kGuessLevel, kTableNextLevel, kLevels };

class WorkList {
public:
    void Push(Level level, Task task) { levels_[level].push_back(std::move(task)); }

    // The first task of the most trusted level that has one; none when
    // all are done.
    std::optional<Task> Take()
    {
        for (std::deque<Task>& level : levels_)
            if (!level.empty()) {
                Task task = std::move(level.front());
                level.pop_front();
                return task;
            }
        return std::nullopt;
    }

private:
    std::array<std::deque<Task>, kLevels> levels_;
};

} // namespace tovik
