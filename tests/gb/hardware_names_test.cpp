// Hardware register names against the Game Boy's register map written out
// here as runs of consecutive addresses; hardware.inc's lines against them.
// (The equates reach sdasgb in AsmSyntaxTest.HardwareNamesReassemble.)
#include "gb/hardware_names.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hex_text.h"
#include "tests/support/reference_tables.h"

namespace tovik {
namespace {

// Names at consecutive addresses from `first`; "-" marks an address with none.
struct Run {
    uint16_t first;
    std::vector<std::string> names;
};

std::map<uint16_t, std::string> ExpectedNames()
{
    const Run runs[] = {
        {0x0000, {"rRAMG"}},
        {0x2000, {"rROMB0"}},
        {0x3000, {"rROMB1"}},
        {0x4000, {"rRAMB"}},
        {0xFF00, {"rP1", "rSB", "rSC", "-", "rDIV", "rTIMA", "rTMA", "rTAC"}},
        {0xFF0F, {"rIF"}},
        {0xFF10, {"rNR10", "rNR11", "rNR12", "rNR13", "rNR14", "-", "rNR21", "rNR22", "rNR23", "rNR24"}},
        {0xFF1A, {"rNR30", "rNR31", "rNR32", "rNR33", "rNR34", "-", "rNR41", "rNR42", "rNR43", "rNR44"}},
        {0xFF24, {"rNR50", "rNR51", "rNR52"}},
        {0xFF30, {"_AUD3WAVERAM"}},
        {0xFF40, {"rLCDC", "rSTAT", "rSCY", "rSCX", "rLY", "rLYC", "rDMA", "rBGP", "rOBP0", "rOBP1", "rWY", "rWX"}},
        {0xFF4D, {"rKEY1", "-", "rVBK"}},
        {0xFF51, {"rHDMA1", "rHDMA2", "rHDMA3", "rHDMA4", "rHDMA5", "rRP"}},
        {0xFF68, {"rBCPS", "rBCPD", "rOCPS", "rOCPD"}},
        {0xFF70, {"rSVBK"}},
        {0xFF76, {"rPCM12", "rPCM34"}},
        {0xFFFF, {"rIE"}},
    };
    std::map<uint16_t, std::string> names;
    for (const Run& run : runs)
        for (size_t i = 0; i < run.names.size(); ++i)
            if (run.names[i] != "-")
                names[uint16_t(run.first + i)] = run.names[i];
    return names;
}

TEST(HardwareName, EveryAddressHasItsNameOrNone)
{
    const std::map<uint16_t, std::string> expected = ExpectedNames();
    for (uint32_t address = 0; address <= 0xFFFF; ++address) {
        const auto found = expected.find(uint16_t(address));
        const std::string want = found != expected.end() ? found->second : "";
        ASSERT_EQ(std::string(HardwareName(uint16_t(address))), want) << "address " << test::Hex(address, 8);
    }
}

// One comment line first, then `name = 0xNNNN` for every register by
// address, and nothing else.
TEST(HardwareInclude, CommentThenOneEquatePerRegisterByAddress)
{
    std::istringstream text(HardwareInclude());
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, "; hardware.inc: nomi dei registri hardware del Game Boy e della cartuccia (incluso in ogni "
                    "bank_NNN.s)");
    std::vector<std::string> equates;
    while (std::getline(text, line))
        equates.push_back(line);
    std::vector<std::string> expected;
    for (const auto& [address, name] : ExpectedNames())
        expected.push_back(name + " = 0x" + test::Hex(address >> 8, 2) + test::Hex(address & 0xFF, 2));
    EXPECT_EQ(equates, expected);
    EXPECT_TRUE(HardwareInclude().ends_with("\n"));
}

} // namespace
} // namespace tovik
