// The sdasgb text of every instruction, checked by assembling it with the real
// sdasgb/sdldgb/makebin; the data reasons and the branch targets as tables.
#include "source/asm_syntax.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/decoder.h"
#include "gb/hardware_names.h"
#include "tests/support/hex_text.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sdcc_tools.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

constexpr uint8_t kUndefinedOpcodes[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};

bool IsUndefined(uint8_t opcode)
{
    for (uint8_t u : kUndefinedOpcodes)
        if (u == opcode) return true;
    return false;
}

using test::Hex;

// One line of the source and the offset of the bytes it stands for.
struct SourceLine {
    size_t offset;
    std::string text;
};

// Sweeps `bytes` as the export does: an instruction where FormatAsmInstruction
// gives one, otherwise the listing's length as .db. With `labels`, every
// jp/call/jr target that starts a line of the sweep gets a label.
std::vector<SourceLine> Sweep(const std::vector<uint8_t>& bytes, uint16_t origin, bool labels)
{
    std::set<uint16_t> starts;
    std::vector<SourceLine> lines;
    for (int pass = 0; pass < 2; ++pass) {
        lines.clear();
        size_t offset = 0;
        while (offset < bytes.size()) {
            const uint8_t* at = bytes.data() + offset;
            const size_t available = bytes.size() - offset;
            const auto pc = static_cast<uint16_t>(origin + offset);
            starts.insert(pc);
            std::string label;
            const BranchTarget target = BranchTargetOf(at, available, pc);
            if (labels && pass == 1 && target.kind != BranchKind::None && starts.count(target.address))
                label = "L_" + Hex(target.address, 4);
            SourceLine line{offset, {}};
            const AsmInstruction ins = FormatAsmInstruction(at, available, pc, label, line.text);
            // The buffer form writes the same text (the sanitizer build checks
            // that it stays within its room).
            std::vector<char> buffer(kAsmLineRoom + label.size());
            size_t size = 99;
            const AsmInstruction direct = FormatAsmLine(buffer.data(), at, available, pc, label, &size);
            EXPECT_EQ(direct.length, ins.length);
            EXPECT_EQ(direct.reason, ins.reason);
            EXPECT_EQ(std::string(buffer.data(), size), line.text);
            size_t length = static_cast<size_t>(ins.length);
            if (ins.reason != DataReason::None) {
                EXPECT_TRUE(line.text.empty()) << "text written for data at offset " << offset;
                length = std::min(available, static_cast<size_t>(InstructionLength(at[0])));
                line.text = ".db";
                for (size_t i = 0; i < length; ++i) line.text += (i ? ",0x" : " 0x") + Hex(at[i], 2);
            }
            lines.push_back(std::move(line));
            offset += length;
        }
    }
    return lines;
}

std::string SourceText(const std::vector<SourceLine>& lines, uint16_t origin, bool labels)
{
    std::set<size_t> targets;
    if (labels)
        for (const SourceLine& line : lines) {
            size_t at = line.text.find("L_");
            if (at != std::string::npos) targets.insert(std::stoul(line.text.substr(at + 2), nullptr, 16));
        }
    std::string text = "\t.area CODE (ABS)\n\t.org 0x" + Hex(origin, 4) + "\n";
    for (const SourceLine& line : lines) {
        if (targets.count(origin + line.offset)) text += "L_" + Hex(origin + line.offset, 4) + ":\n";
        text += "\t" + line.text + "\n";
    }
    return text;
}

// The tools' output, each "bank.s:N:" error followed by line N of `source`.
std::string QuoteErrorLines(const std::string& log, const std::string& source)
{
    std::vector<std::string> sourceLines(1);
    for (char c : source) {
        if (c == '\n') {
            sourceLines.emplace_back();
        } else {
            sourceLines.back().push_back(c);
        }
    }
    std::string text;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        text += line + "\n";
        if (line.starts_with("bank.s:")) {
            const size_t number = std::strtoul(line.c_str() + 7, nullptr, 10);
            if (number >= 1 && number <= sourceLines.size()) text += "    > " + sourceLines[number - 1] + "\n";
        }
        start = end + 1;
    }
    return text;
}

// Assembles `source` (an absolute area at `origin`) with sdasgb, links it with
// sdldgb and packs it with makebin in the current folder; returns `size`
// bytes from `origin`, or fails with the tools' output.
testing::AssertionResult Assemble(const std::string& source, uint16_t origin, size_t size,
                                  std::vector<uint8_t>& bytes)
{
    if (testing::AssertionResult found = test::SdccToolsFound({"sdasgb", "sdldgb", "makebin"}); !found)
        return found;
    test::WriteFile("bank.s", source);
    const char* steps[] = {
        "sdasgb -l -o bank.s > tools.log 2>&1",
        "sdldgb -n -i bank bank.rel >> tools.log 2>&1",
        "makebin -p bank.ihx bank.bin >> tools.log 2>&1",
    };
    for (const char* step : steps)
        if (std::system(step) != 0)
            return testing::AssertionFailure() << "failed: " << step << "\n"
                                               << QuoteErrorLines(test::ReadFile("tools.log"), source);
    const std::string image = test::ReadFile("bank.bin");
    if (image.size() < origin + size)
        return testing::AssertionFailure() << "makebin wrote " << image.size() << " bytes";
    bytes.assign(image.begin() + origin, image.begin() + origin + static_cast<std::ptrdiff_t>(size));
    return testing::AssertionSuccess();
}

// Reassembles `bytes` swept at `origin` and compares; names the first line
// whose bytes differ.
void ExpectRoundTrip(const std::vector<uint8_t>& bytes, uint16_t origin, bool labels)
{
    SCOPED_TRACE("origin 0x" + Hex(origin, 4) + (labels ? " with labels" : " without labels"));
    const std::vector<SourceLine> lines = Sweep(bytes, origin, labels);
    if (labels) {
        const auto named = std::count_if(lines.begin(), lines.end(), [](const SourceLine& line) {
            return line.text.find(" L_") != std::string::npos || line.text.find(",L_") != std::string::npos;
        });
        EXPECT_GT(named, 10) << "too few branches named by a label to try the label forms";
    }
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(Assemble(SourceText(lines, origin, labels), origin, bytes.size(), rebuilt));
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t begin = lines[i].offset;
        const size_t end = i + 1 < lines.size() ? lines[i + 1].offset : bytes.size();
        for (size_t k = begin; k < end; ++k)
            if (rebuilt[k] != bytes[k]) {
                std::string expected, got;
                for (size_t j = begin; j < end; ++j) {
                    expected += Hex(bytes[j], 2) + " ";
                    got += Hex(rebuilt[j], 2) + " ";
                }
                FAIL() << "\"" << lines[i].text << "\" at 0x" << Hex(origin + begin, 4) << ": bytes " << expected
                       << "assembled to " << got;
            }
    }
}

// Every base opcode with operands at the edges of their range, STOP before 00
// and before another byte, every CB byte, and a jp cut by the end.
std::vector<uint8_t> EveryInstruction()
{
    // A jr back past 0x0000 first: it wraps to 0xFF82 when the bank sits at 0.
    std::vector<uint8_t> bytes = {0x18, 0x80};
    const uint8_t bytesOperands[] = {0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 0x5A};
    const uint16_t wordOperands[] = {0x0000, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFF00, 0xFFFF, 0x1234};
    for (int op = 0; op < 256; ++op) {
        const auto opcode = static_cast<uint8_t>(op);
        if (opcode == 0xCB) continue;
        if (opcode == 0x10) {
            bytes.insert(bytes.end(), {0x10, 0x00, 0x10, 0x01, 0x10, 0xFF});
            continue;
        }
        switch (InstructionLength(opcode)) {
        case 1:
            bytes.push_back(opcode);
            break;
        case 2:
            for (uint8_t b : bytesOperands) bytes.insert(bytes.end(), {opcode, b});
            break;
        default:
            for (uint16_t w : wordOperands)
                bytes.insert(bytes.end(), {opcode, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
        }
    }
    for (int b = 0; b < 256; ++b) bytes.insert(bytes.end(), {0xCB, static_cast<uint8_t>(b)});
    bytes.insert(bytes.end(), {0x18, 0x7F, 0x00, 0xC3, 0x34});
    return bytes;
}

TEST(AsmSyntaxTest, EveryInstructionReassemblesToItsBytes)
{
    test::TempDir dir;
    const std::vector<uint8_t> bytes = EveryInstruction();
    for (uint16_t origin : {0x0000, 0x4000})
        for (bool labels : {false, true}) ExpectRoundTrip(bytes, origin, labels);
}

TEST(AsmSyntaxTest, RandomBanksReassembleToTheirBytes)
{
    test::TempDir dir;
    const std::vector<uint8_t> bytes = test::RandomBytes(0x4000, 8);
    ExpectRoundTrip(bytes, 0x0000, true);
    ExpectRoundTrip(bytes, 0x4000, true);
}

// Formats `bytes` (instructions whose operands NameableOperandOf reports) at
// 0x0000, each operand named by `nameOf`, assembles the lines between `head`
// and `tail` and compares; names the first line whose bytes differ.
template <typename NameOf>
void ExpectNamedRoundTrip(const std::vector<uint8_t>& bytes, const std::string& head, const std::string& tail,
                          NameOf nameOf)
{
    std::vector<SourceLine> lines;
    std::string source = head + "\t.area CODE (ABS)\n\t.org 0x0000\n";
    for (size_t offset = 0; offset < bytes.size();) {
        const uint8_t* at = bytes.data() + offset;
        const auto pc = static_cast<uint16_t>(offset);
        const NamedOperand operand = NameableOperandOf(at, bytes.size() - offset, pc);
        ASSERT_NE(operand.role, OperandRole::None) << "at offset " << offset;
        const std::string name(nameOf(operand.address));
        SourceLine line{offset, {}};
        const AsmInstruction ins = FormatAsmInstruction(at, bytes.size() - offset, pc, name, line.text);
        ASSERT_EQ(ins.reason, DataReason::None) << "at offset " << offset;
        ASSERT_NE(line.text.find(name), std::string::npos) << line.text;
        source += "\t" + line.text + "\n";
        lines.push_back(std::move(line));
        offset += static_cast<size_t>(ins.length);
    }
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(Assemble(source + tail, 0, bytes.size(), rebuilt));
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t begin = lines[i].offset;
        const size_t end = i + 1 < lines.size() ? lines[i + 1].offset : bytes.size();
        std::string expected, got;
        for (size_t k = begin; k < end; ++k) {
            expected += Hex(bytes[k], 2) + " ";
            got += Hex(rebuilt[k], 2) + " ";
        }
        ASSERT_EQ(got, expected) << "\"" << lines[i].text << "\" at 0x" << Hex(begin, 4);
    }
}

// Every register name in every instruction that can take it, against the
// equates of hardware.inc included as the bank files include it: the
// register's name in `ld (nn),a` keeps the three-byte form even in the high
// page, and `ldh` takes the high-page name.
TEST(AsmSyntaxTest, HardwareNamesReassemble)
{
    test::TempDir dir;
    test::WriteFile(std::string(kHardwareIncludeFile), HardwareInclude());
    std::vector<uint8_t> bytes;
    for (uint32_t address = 0; address <= 0xFFFF; ++address) {
        if (HardwareName(static_cast<uint16_t>(address)).empty()) continue;
        const auto low = static_cast<uint8_t>(address), high = static_cast<uint8_t>(address >> 8);
        for (uint8_t op : {0xEA, 0xFA, 0x08, 0x01, 0x11, 0x21, 0x31, 0xC3, 0xDA, 0xCD, 0xC4})
            bytes.insert(bytes.end(), {op, low, high});
        if (high == 0xFF)
            for (uint8_t op : {0xE0, 0xF0}) bytes.insert(bytes.end(), {op, low});
    }
    ExpectNamedRoundTrip(bytes, "\t.include \"" + std::string(kHardwareIncludeFile) + "\"\n", "",
                         [](uint16_t address) { return HardwareName(address); });
}

// What sdasgb makes of names whose values lie where a shorter encoding
// exists, some defined only after their use: ld (nn),a, ld a,(nn) and
// ld (nn),sp stay three bytes below 0x100 and in 0xFF00-0xFFFF; ldh keeps
// the low byte of any value, 0xC012 included, and says nothing.
TEST(AsmSyntaxTest, NamesKeepTheEncodingWhateverTheirValue)
{
    test::TempDir dir;
    const std::vector<uint8_t> bytes = {
        0xEA, 0x40, 0x00,  // ld (wLow),a
        0xFA, 0x40, 0x00,  // ld a,(wLow)
        0xFA, 0x00, 0x00,  // ld a,(wZero)
        0x08, 0x00, 0x00,  // ld (wZero),sp
        0xEA, 0x80, 0xFF,  // ld (hHigh),a
        0xFA, 0x80, 0xFF,  // ld a,(hHigh)
        0xFA, 0xFF, 0xFF,  // ld a,(hTop)
        0x08, 0xFE, 0xFF,  // ld (hBelowTop),sp
        0x21, 0x80, 0xFF,  // ld hl,#hHigh
        0xE0, 0x80,        // ldh (hHigh),a
        0xF0, 0xFF,        // ldh a,(hTop)
        0xF0, 0x12,        // ldh a,(wRam): the low byte of 0xC012
    };
    const std::map<uint16_t, std::string> names = {
        {0x0040, "wLow"}, {0x0000, "wZero"}, {0xFF80, "hHigh"}, {0xFFFF, "hTop"}, {0xFFFE, "hBelowTop"},
        {0xFF12, "wRam"},  // the ldh's address by NameableOperandOf, given a name of 0xC012
    };
    // wLow and wZero before their use, the others after it.
    const std::string head = "wLow = 0x0040\nwZero = 0x0000\n";
    const std::string tail = "hHigh = 0xFF80\nhTop = 0xFFFF\nhBelowTop = 0xFFFE\nwRam = 0xC012\n";
    ExpectNamedRoundTrip(bytes, head, tail, [&](uint16_t address) { return names.at(address); });
}

TEST(AsmSyntaxTest, LineLengthsAreTheListingsExceptStop)
{
    for (int op = 0; op < 256; ++op) {
        const auto opcode = static_cast<uint8_t>(op);
        SCOPED_TRACE("opcode " + Hex(opcode, 2));
        const uint8_t bytes[] = {opcode, 0x00, 0x00};
        std::string text;
        const AsmInstruction ins = FormatAsmInstruction(bytes, sizeof bytes, 0x0150, {}, text);
        if (IsUndefined(opcode)) {
            EXPECT_EQ(ins.reason, DataReason::Unsupported);
            continue;
        }
        ASSERT_EQ(ins.reason, DataReason::None);
        EXPECT_EQ(ins.length, opcode == 0x10 ? 2 : InstructionLength(opcode));
        EXPECT_FALSE(text.empty());
    }
}

TEST(AsmSyntaxTest, DataReasons)
{
    struct Case {
        std::vector<uint8_t> bytes;
        size_t available;
        DataReason reason;
        int length;
    };
    const Case cases[] = {
        {{0xD3}, 1, DataReason::Unsupported, 0},
        {{0xFD, 0x00, 0x00}, 3, DataReason::Unsupported, 0},
        {{0x10, 0x00}, 2, DataReason::None, 2},
        {{0x10, 0x01}, 2, DataReason::Stop, 0},
        {{0x10, 0x10, 0x00}, 3, DataReason::Stop, 0},
        {{0x10}, 1, DataReason::Stop, 0},         // the bank ends right after the STOP
        {{0x10, 0x00}, 1, DataReason::Stop, 0},   // the 00 lies in the next bank
        {{0x3E}, 1, DataReason::Cut, 0},
        {{0xCB}, 1, DataReason::Cut, 0},
        {{0x18}, 1, DataReason::Cut, 0},
        {{0xC3, 0x34}, 2, DataReason::Cut, 0},
        {{0xFA}, 1, DataReason::Cut, 0},
        {{0xC3, 0x34, 0x12}, 3, DataReason::None, 3},
        {{0x00}, 1, DataReason::None, 1},
        {{0xCB, 0x37}, 2, DataReason::None, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bytes " + Hex(c.bytes[0], 2) + " available " + std::to_string(c.available));
        std::string text = "kept";
        const AsmInstruction ins = FormatAsmInstruction(c.bytes.data(), c.available, 0x4000, {}, text);
        EXPECT_EQ(ins.reason, c.reason);
        EXPECT_EQ(ins.length, c.length);
        EXPECT_EQ(text == "kept", c.reason != DataReason::None) << text;  // data appends nothing
    }
}

TEST(AsmSyntaxTest, NamesReplaceAddressOperandsOnly)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string name;
        std::string text;
    };
    // Expected texts are the forms sdasgb takes (the round trips above and
    // below assemble the same forms with names of their own).
    const Case cases[] = {
        {{0xC3, 0x34, 0x12}, "Start", "jp Start"},
        {{0xDA, 0x34, 0x12}, "Start", "jp c,Start"},
        {{0xCD, 0x00, 0x40}, "Start", "call Start"},
        {{0xC4, 0x00, 0x40}, "Start", "call nz,Start"},
        {{0x18, 0xFE}, "Start", "jr Start"},
        {{0x38, 0x05}, "Start", "jr c,Start"},
        {{0xEA, 0x00, 0x20}, "rROMB0", "ld (rROMB0),a"},
        {{0xFA, 0x44, 0xFF}, "rLY", "ld a,(rLY)"},
        {{0x08, 0x00, 0xC0}, "wStack", "ld (wStack),sp"},
        {{0xE0, 0x40}, "rLCDC", "ldh (rLCDC),a"},
        {{0xF0, 0x44}, "rLY", "ldh a,(rLY)"},
        {{0x01, 0x00, 0x40}, "Data", "ld bc,#Data"},
        {{0x11, 0x00, 0xC0}, "wBuffer", "ld de,#wBuffer"},
        {{0x21, 0x41, 0xFF}, "rSTAT", "ld hl,#rSTAT"},
        {{0x31, 0xFE, 0xDF}, "wStackTop", "ld sp,#wStackTop"},
        // No operand that stands for an address: the name is not used.
        {{0x3E, 0x40}, "rLCDC", "ld a,#0x40"},
        {{0xFE, 0x90}, "rLCDC", "cp a,#0x90"},
        {{0xE2}, "rLCDC", "ldh (c),a"},
        {{0xE8, 0xFE}, "rLCDC", "add sp,#-2"},
        {{0xF8, 0x02}, "rLCDC", "ldhl sp,#2"},
        {{0xE9}, "rLCDC", "jp (hl)"},
        {{0xFF}, "rLCDC", "rst 0x38"},
        {{0xC9}, "rLCDC", "ret"},
        {{0xCB, 0x37}, "rLCDC", "swap a"},
        {{0x10, 0x00}, "rLCDC", "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = "\t";
        const AsmInstruction ins = FormatAsmInstruction(c.bytes.data(), c.bytes.size(), 0x4000, c.name, text);
        EXPECT_EQ(ins.reason, DataReason::None);
        EXPECT_EQ(text, "\t" + c.text);
        std::vector<char> buffer(kAsmLineRoom + c.name.size());
        size_t size = 0;
        FormatAsmLine(buffer.data(), c.bytes.data(), c.bytes.size(), 0x4000, c.name, &size);
        EXPECT_EQ(std::string(buffer.data(), size), c.text);
    }
}

TEST(AsmSyntaxTest, NameableOperands)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t pc;
        OperandRole role;
        uint16_t address;
    };
    const Case cases[] = {
        {{0xC3, 0x50, 0x01}, 0x0100, OperandRole::Target, 0x0150},
        {{0xCC, 0x00, 0x40}, 0x0100, OperandRole::Target, 0x4000},
        {{0x18, 0x80}, 0x0000, OperandRole::Target, 0xFF82},     // jr: pc + 2 + e
        {{0x20, 0x02}, 0x4000, OperandRole::Target, 0x4004},
        {{0xFA, 0x44, 0xFF}, 0x4000, OperandRole::Read, 0xFF44},
        {{0xF0, 0x44}, 0x4000, OperandRole::Read, 0xFF44},       // ldh: the high page
        {{0xF0, 0x00}, 0x4000, OperandRole::Read, 0xFF00},
        {{0xEA, 0x00, 0x20}, 0x4000, OperandRole::Write, 0x2000},
        {{0xE0, 0xFF}, 0x4000, OperandRole::Write, 0xFFFF},
        {{0x08, 0x00, 0x00}, 0x4000, OperandRole::Write, 0x0000},
        {{0x01, 0x34, 0x12}, 0x4000, OperandRole::Immediate, 0x1234},
        {{0x31, 0xFE, 0xFF}, 0x4000, OperandRole::Immediate, 0xFFFE},
        {{0x3E, 0x40}, 0x4000, OperandRole::None, 0},             // ld a,#n: a byte
        {{0xE2}, 0x4000, OperandRole::None, 0},                   // ldh (c),a
        {{0xFF}, 0x4000, OperandRole::None, 0},                   // rst
        {{0xE9}, 0x4000, OperandRole::None, 0},                   // jp (hl)
        {{0xCB, 0xEA}, 0x4000, OperandRole::None, 0},             // EA behind the prefix
        {{0x10, 0x00}, 0x4000, OperandRole::None, 0},             // stop
        {{0xDD, 0x00, 0x20}, 0x4000, OperandRole::None, 0},       // undefined
        {{0xEA, 0x00}, 0x4000, OperandRole::None, 0},             // cut
        {{0xE0}, 0x4000, OperandRole::None, 0},                   // cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bytes " + Hex(c.bytes[0], 2) + " at " + Hex(c.pc, 4));
        const NamedOperand operand = NameableOperandOf(c.bytes.data(), c.bytes.size(), c.pc);
        EXPECT_EQ(operand.role, c.role);
        if (c.role != OperandRole::None) {
            EXPECT_EQ(operand.address, c.address);
        }
    }
}

TEST(AsmSyntaxTest, BranchTargets)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t pc;
        BranchKind kind;
        uint16_t address;
    };
    const Case cases[] = {
        {{0x18, 0xFE}, 0x4000, BranchKind::Jr, 0x4000},    // jr to itself
        {{0x18, 0x80}, 0x4100, BranchKind::Jr, 0x4082},    // furthest back
        {{0x18, 0x7F}, 0x0100, BranchKind::Jr, 0x0181},    // furthest forward
        {{0x18, 0x80}, 0x0000, BranchKind::Jr, 0xFF82},    // back past 0x0000
        {{0x18, 0x7F}, 0xFFF0, BranchKind::Jr, 0x0071},    // forward past 0xFFFF
        {{0x20, 0x10}, 0x3FF0, BranchKind::Jr, 0x4002},    // jr nz into the next bank's window
        {{0x28, 0xF0}, 0x4005, BranchKind::Jr, 0x3FF7},
        {{0x30, 0x00}, 0x1000, BranchKind::Jr, 0x1002},
        {{0x38, 0x01}, 0x1000, BranchKind::Jr, 0x1003},
        {{0xC3, 0x50, 0x01}, 0x0100, BranchKind::Jp, 0x0150},
        {{0xC2, 0x34, 0x12}, 0x0000, BranchKind::Jp, 0x1234},
        {{0xCA, 0xFF, 0xFF}, 0x0000, BranchKind::Jp, 0xFFFF},
        {{0xD2, 0x00, 0x00}, 0x0000, BranchKind::Jp, 0x0000},
        {{0xDA, 0x00, 0xC0}, 0x0000, BranchKind::Jp, 0xC000},
        {{0xCD, 0x12, 0x4A}, 0x4000, BranchKind::Call, 0x4A12},
        {{0xC4, 0x01, 0x00}, 0x4000, BranchKind::Call, 0x0001},
        {{0xCC, 0x01, 0x00}, 0x4000, BranchKind::Call, 0x0001},
        {{0xD4, 0x01, 0x00}, 0x4000, BranchKind::Call, 0x0001},
        {{0xDC, 0x01, 0x00}, 0x4000, BranchKind::Call, 0x0001},
        {{0xE9}, 0x4000, BranchKind::None, 0},               // jp (hl): no known target
        {{0xFF}, 0x4000, BranchKind::None, 0},               // rst
        {{0xC9}, 0x4000, BranchKind::None, 0},               // ret
        {{0xFA, 0x34, 0x12}, 0x4000, BranchKind::None, 0},   // a load, not a branch
        {{0xCB, 0xC3}, 0x4000, BranchKind::None, 0},         // C3 behind the prefix
        {{0xC3, 0x34}, 0x4000, BranchKind::None, 0},         // cut
        {{0xCD}, 0x4000, BranchKind::None, 0},               // cut
        {{0x18}, 0x4000, BranchKind::None, 0},               // cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bytes " + Hex(c.bytes[0], 2) + " at " + Hex(c.pc, 4));
        const BranchTarget target = BranchTargetOf(c.bytes.data(), c.bytes.size(), c.pc);
        EXPECT_EQ(target.kind, c.kind);
        if (c.kind != BranchKind::None) {
            EXPECT_EQ(target.address, c.address);
        }
    }
}

} // namespace
} // namespace tovik
