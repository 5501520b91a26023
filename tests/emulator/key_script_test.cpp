// Button scripts: each line's reading, the errors naming their line, and
// the buttons held at each frame as the script repeats.
#include <gtest/gtest.h>

#include <bit>

#include "emulator/key_script.h"

namespace tovik::emulator {
namespace {

// These tests feed script text to KeyScript::Parse and check both the steps it stores and the
// buttons ButtonsAt gives for a frame number. Wrong input has to throw a KeyScriptError whose text
// matches to the letter. The last two tests look at time: a script repeats after the sum of its
// steps' frames, and the default script is checked over one whole cycle.
TEST(KeyScript, ReadsEachLineAsFramesAndButtons)
{
    // Button names are accepted in English or Italian and in either case. The bytes C3 99 and C3
    // B9 are the UTF-8 forms of the capital and small accented u, so both spellings of the Italian
    // "down" must match. A trailing carriage return is ignored.
    const struct { const char* line; KeyStep step; } cases[] = {
        {"60", {60, 0}},
        {"5 START", {5, kButtonStart}},
        {"5 a+b", {5, kButtonA | kButtonB}},
        {"  7\tSELECT  ", {7, kButtonSelect}},
        {"30 su giu", {30, kButtonUp | kButtonDown}},
        {"3 GI\xC3\x99", {3, kButtonDown}},
        {"3 gi\xC3\xB9", {3, kButtonDown}},
        {"2 left RIGHT Sinistra", {2, kButtonLeft | kButtonRight}},
        {"10 Destra # a comment", {10, kButtonRight}},
        {"4 up+down+A+B+start+select+left+right", {4, 0xFF}},
        {"1\r", {1, 0}},
    };
    for (const auto& c : cases) {
        const KeyScript script = KeyScript::Parse(c.line, "k");
        ASSERT_EQ(script.Steps().size(), 1u) << c.line;
        EXPECT_EQ(script.Steps()[0], c.step) << c.line;
    }
}

TEST(KeyScript, AWrongLineIsNamedWithItsProblem)
{
    const struct { const char* text; const char* error; } cases[] = {
        {"0", "keys.txt, riga 1: numero di fotogrammi non valido \"0\" (serve un numero intero da 1 a 10000000)"},
        {"A 5", "keys.txt, riga 1: numero di fotogrammi non valido \"A\" (serve un numero intero da 1 a 10000000)"},
        {"-1", "keys.txt, riga 1: numero di fotogrammi non valido \"-1\" (serve un numero intero da 1 a 10000000)"},
        {"10000001", "keys.txt, riga 1: numero di fotogrammi non valido \"10000001\" (serve un numero intero da 1 a 10000000)"},
        {"5A", "keys.txt, riga 1: numero di fotogrammi non valido \"5A\" (serve un numero intero da 1 a 10000000)"},
        {"60\n\n# menu\n5 START\n5 X\n", "keys.txt, riga 5: tasto sconosciuto \"X\""},
        {"5 A\n5 A,B", "keys.txt, riga 2: tasto sconosciuto \"A,B\""},
        {"", "keys.txt: nessun passo nel file (righe \"FOTOGRAMMI [TASTI]\")"},
        {"# only a comment\n\n", "keys.txt: nessun passo nel file (righe \"FOTOGRAMMI [TASTI]\")"},
    };
    for (const auto& c : cases) {
        try {
            KeyScript::Parse(c.text, "keys.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const KeyScriptError& error) {
            EXPECT_STREQ(error.what(), c.error) << c.text;
        }
    }
}

TEST(KeyScript, RepeatsFromTheTopWhenItEnds)
{
    // The cycle is 2 + 3 + 1 = 6 frames: A on 0-1, nothing on 2-4, B on 5, then A again from 6.
    const KeyScript script = KeyScript::Parse("2 A\n\n3\n1 B\n", "k");
    const uint32_t expected[] = {kButtonA, kButtonA, 0, 0, 0, kButtonB, kButtonA, kButtonA, 0};
    for (uint32_t frame = 0; frame < std::size(expected); ++frame)
        EXPECT_EQ(script.ButtonsAt(frame), expected[frame]) << frame;
    // This frame number does not fit in 32 bits. Its remainder by 6 is 5, giving B; cut to 32 bits
    // it would leave 1 and give A.
    EXPECT_EQ(script.ButtonsAt(6ull * 1'000'000'000 + 5), kButtonB);
}

TEST(KeyScript, TheBuiltInScriptWaitsASecondThenPressesEveryButtonButSelect)
{
    const KeyScript script = KeyScript::Default();
    uint64_t cycle = 0;
    for (const KeyStep& step : script.Steps())
        cycle += step.frames;
    for (uint32_t frame = 0; frame < 60; ++frame)
        EXPECT_EQ(script.ButtonsAt(frame), 0u) << frame;
    uint32_t pressed = 0;
    for (uint32_t frame = 60; frame < cycle; ++frame) {
        const uint32_t buttons = script.ButtonsAt(frame);
        EXPECT_LE(std::popcount(buttons), 1) << frame;  // in turn, one at a time
        pressed |= buttons;
    }
    // Together with the limit of one button per frame, this shows that each button except Select
    // gets a turn of its own.
    EXPECT_EQ(pressed, 0xFFu & ~kButtonSelect);
    EXPECT_EQ(script.ButtonsAt(cycle), 0u);
}

} // namespace
} // namespace tovik::emulator
