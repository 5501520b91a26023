// Button scripts: their text form and the buttons held at each frame.
#include "emulator/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tovik::emulator {
namespace {

constexpr uint32_t kMaxStepFrames = 10'000'000;  // about 46 hours of play

struct ButtonName {
    std::string_view name;
    uint32_t bit;
};

// Upper case; the directions by their Italian and English names.
constexpr std::array<ButtonName, 13> kButtonNames = {{
    {"A", kButtonA},
    {"B", kButtonB},
    {"SELECT", kButtonSelect},
    {"START", kButtonStart},
    {"SU", kButtonUp},
    {"GIU", kButtonDown},
    {"GIÙ", kButtonDown},
    {"SINISTRA", kButtonLeft},
    {"DESTRA", kButtonRight},
    {"UP", kButtonUp},
    {"DOWN", kButtonDown},
    {"LEFT", kButtonLeft},
    {"RIGHT", kButtonRight},
}};

// The built-in script, in the file format: a second of nothing (title
// screens wait), then Start, A and B tapped in turn (menus move on), then
// each direction held half a second (the player walks).
constexpr std::string_view kDefaultScript =
    "60\n"
    "5 START\n25\n"
    "5 A\n25\n"
    "5 B\n25\n"
    "30 SU\n30 GIU\n30 SINISTRA\n30 DESTRA\n";

std::string Quoted(std::string_view text)
{
    return '"' + std::string(text) + '"';
}

std::string Upper(std::string_view word)
{
    std::string upper(word);
    // ASCII letters only: "ù" stays as written and is listed as such.
    for (char& ch : upper)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.ends_with("\xC3\xB9"))  // ù
        upper.replace(upper.size() - 2, 2, "\xC3\x99");  // Ù
    return upper;
}

bool IsSeparator(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '+' || ch == '\r';
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The frames a line's first word gives, or 0 when it is no valid count.
uint32_t Frames(std::string_view word)
{
    if (word.empty() || word.size() > 8 || !std::all_of(word.begin(), word.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return 0;
    uint32_t frames = 0;
    for (char ch : word)
        frames = frames * 10 + uint32_t(ch - '0');
    return frames <= kMaxStepFrames ? frames : 0;
}

// One line's step; throws with the line's problem (without its place).
KeyStep ParseStep(const std::vector<std::string_view>& words)
{
    KeyStep step;
    step.frames = Frames(words.front());
    if (step.frames == 0)
        throw KeyScriptError("numero di fotogrammi non valido " + Quoted(words.front()) +
                             " (serve un numero intero da 1 a " + std::to_string(kMaxStepFrames) + ")");
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string name = Upper(words[i]);
        auto button = std::find_if(kButtonNames.begin(), kButtonNames.end(),
                                   [&](const ButtonName& b) { return b.name == name; });
        if (button == kButtonNames.end())
            throw KeyScriptError("tasto sconosciuto " + Quoted(words[i]));
        step.buttons |= button->bit;
    }
    return step;
}

} // namespace

KeyScript::KeyScript(std::vector<KeyStep> steps) : steps_(std::move(steps))
{
    for (const KeyStep& step : steps_)
        cycle_ += step.frames;
    if (steps_.empty() || std::any_of(steps_.begin(), steps_.end(), [](const KeyStep& s) { return s.frames == 0; }))
        throw std::invalid_argument("a key script needs steps of at least one frame");
}

KeyScript KeyScript::Default()
{
    return Parse(kDefaultScript, "script predefinito");
}

KeyScript KeyScript::Parse(std::string_view text, const std::string& fileName)
{
    std::vector<KeyStep> steps;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        line = line.substr(0, line.find('#'));  // a comment runs to the line's end
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::vector<std::string_view> words = Words(line);
        if (words.empty())
            continue;
        try {
            steps.push_back(ParseStep(words));
        } catch (const KeyScriptError& error) {
            throw KeyScriptError(fileName + ", riga " + std::to_string(lineNumber) + ": " + error.what());
        }
    }
    if (steps.empty())
        throw KeyScriptError(fileName + ": nessun passo nel file (righe \"FOTOGRAMMI [TASTI]\")");
    return KeyScript(std::move(steps));
}

uint32_t KeyScript::ButtonsAt(uint64_t frame) const
{
    uint64_t at = frame % cycle_;
    for (const KeyStep& step : steps_) {
        if (at < step.frames)
            return step.buttons;
        at -= step.frames;
    }
    return 0;  // not reached: `at` is below the cycle's frames
}

} // namespace tovik::emulator
