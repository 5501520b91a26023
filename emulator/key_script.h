// The buttons a run presses: a script of steps, each holding some buttons
// (or none) for some frames, repeated from the top when it ends. Read from
// the user's file (tovik-dump --run-keys) or the built-in one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::emulator {

// Button bits, as mGBA's Game Boy core takes them.
enum Button : uint32_t {
    kButtonA = 1u << 0,
    kButtonB = 1u << 1,
    kButtonSelect = 1u << 2,
    kButtonStart = 1u << 3,
    kButtonRight = 1u << 4,
    kButtonLeft = 1u << 5,
    kButtonUp = 1u << 6,
    kButtonDown = 1u << 7,
};

struct KeyStep {
    uint32_t frames = 0;   // at least 1
    uint32_t buttons = 0;  // Button bits held through them

    bool operator==(const KeyStep&) const = default;
};

// A script line that cannot be read. what() reads "FILE, riga N: <Italian
// message>" (the file as named to the parser).
class KeyScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KeyScript {
public:
    // The built-in script: nothing for one second, then Start, A and B
    // pressed in turn and each direction held in turn.
    static KeyScript Default();

    // Reads a script's text: one step a line, "FRAMES [BUTTON...]", buttons
    // by name (A, B, SELECT, START, SU, GIU, SINISTRA, DESTRA or UP, DOWN,
    // LEFT, RIGHT, in any case) separated by spaces or "+"; blank lines and
    // from # to the end of a line are skipped. `fileName` names the file in errors.
    static KeyScript Parse(std::string_view text, const std::string& fileName);

    const std::vector<KeyStep>& Steps() const { return steps_; }

    // The buttons held during frame `frame` (from 0).
    uint32_t ButtonsAt(uint64_t frame) const;

    // A script of `steps`, none of them of zero frames; at least one.
    explicit KeyScript(std::vector<KeyStep> steps);

private:
    std::vector<KeyStep> steps_;
    uint64_t cycle_ = 0;  // frames in one pass of the steps
};

} // namespace tovik::emulator
