// The sdasgb text of every instruction of an 8 MiB random ROM, swept bank by
// bank in memory, against the listing lines of the same bytes formatted in
// memory. Prints sdasgb / listing at the end.
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/decoder.h"
#include "source/asm_syntax.h"
#include "tests/support/random_bytes.h"

namespace {

// 8 MiB is 512 whole banks of 0x4000 bytes. The bank sweeps below step by whole banks, so the size
// has to stay a multiple of kBankSize.
constexpr size_t kRomSize = size_t(8) << 20;
constexpr size_t kBankSize = 0x4000;

// Built on the first call and then shared, so all three benchmarks read the same bytes and their
// times can be compared. Each one calls it before its timing loop, which keeps the generation out
// of the measured time.
const std::vector<uint8_t>& Rom()
{
    // Two bytes of slack for the listing's window.
    static const std::vector<uint8_t> rom = tovik::test::RandomBytes(kRomSize + 2, 12345);
    return rom;
}

void Listing(benchmark::State& state)
{
    const std::vector<uint8_t>& rom = Rom();
    std::vector<char> text(size_t(64) << 20);
    for (auto _ : state) {
        char* out = text.data();
        for (size_t offset = 0; offset < kRomSize;) {
            int length = 0;
            // At the last offset, 0x7FFFFF, this reads up to index 0x800001, the second slack
            // byte.
            out += tovik::FormatListingLine(out, uint32_t(offset), rom[offset], rom[offset + 1], rom[offset + 2],
                                            &length);
            offset += size_t(length);
            // Starts over once fewer than two lines' room is left. The check follows each write,
            // so the next line has room without a test before it.
            if (out > text.data() + text.size() - 2 * tovik::kListingLineRoom) out = text.data();
        }
        benchmark::DoNotOptimize(out);
    }
}

// Each line as the export writes it: a tab, the instruction or a .db, LF;
// one bank's text at a time.
void Sdasgb(benchmark::State& state)
{
    const std::vector<uint8_t>& rom = Rom();
    std::string text;
    for (auto _ : state) {
        size_t total = 0;
        for (size_t bank = 0; bank < kRomSize; bank += kBankSize) {
            text.clear();
            // Bank 0 is seen at 0x0000 and every other bank at 0x4000: offset 0x10 of bank 5 gets
            // pc 0x4010.
            const auto origin = uint16_t(bank == 0 ? 0x0000 : 0x4000);
            for (size_t offset = 0; offset < kBankSize;) {
                const uint8_t* at = rom.data() + bank + offset;
                // Counts down to the bank's end, not the ROM's: at offset 0x3FFF one byte is left.
                const size_t available = kBankSize - offset;
                const auto pc = uint16_t(origin + offset);
                // The target is not used in the text; DoNotOptimize keeps the call so that its
                // cost is timed with the line's.
                benchmark::DoNotOptimize(tovik::BranchTargetOf(at, available, pc));
                text.push_back('\t');
                tovik::AsmInstruction ins = tovik::FormatAsmInstruction(at, available, pc, {}, text);
                // A byte that gives no instruction becomes a fixed .db line, and the sweep moves
                // on by one byte.
                if (ins.reason != tovik::DataReason::None) {
                    text.append(".db 0x00");
                    ins.length = 1;
                }
                text.push_back('\n');
                offset += size_t(ins.length);
            }
            total += text.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// The same lines written by FormatAsmLine into a buffer of the caller's.
void SdasgbBuffer(benchmark::State& state)
{
    const std::vector<uint8_t>& rom = Rom();
    // Sized for the worst case, a line for every byte of a bank, each with its tab and LF.
    std::vector<char> text(kBankSize * (tovik::kAsmLineRoom + 2));
    for (auto _ : state) {
        size_t total = 0;
        for (size_t bank = 0; bank < kRomSize; bank += kBankSize) {
            char* out = text.data();
            const auto origin = uint16_t(bank == 0 ? 0x0000 : 0x4000);
            for (size_t offset = 0; offset < kBankSize;) {
                const uint8_t* at = rom.data() + bank + offset;
                const size_t available = kBankSize - offset;
                const auto pc = uint16_t(origin + offset);
                benchmark::DoNotOptimize(tovik::BranchTargetOf(at, available, pc));
                *out++ = '\t';
                size_t size = 0;
                tovik::AsmInstruction ins = tovik::FormatAsmLine(out, at, available, pc, {}, &size);
                if (ins.reason != tovik::DataReason::None) {
                    std::memcpy(out, ".db 0x00", 8);
                    // The eight characters are copied without a terminator, and out advances by
                    // this size.
                    size = 8;
                    ins.length = 1;
                }
                out += size;
                *out++ = '\n';
                offset += size_t(ins.length);
            }
            total += size_t(out - text.data());
        }
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

int main(int argc, char** argv)
{
    tovik::bench::Register("listing_lines_in_memory_8MiB", Listing);
    tovik::bench::Register("sdasgb_lines_in_memory_8MiB", Sdasgb);
    tovik::bench::Register("sdasgb_lines_in_buffer_8MiB", SdasgbBuffer);
    // The names must match those registered above, since a pair with an unknown name prints no
    // ratio.
    return tovik::bench::RunWithRatios(argc, argv,
                                       {{"sdasgb_lines_in_memory_8MiB", "listing_lines_in_memory_8MiB"},
                                        {"sdasgb_lines_in_buffer_8MiB", "listing_lines_in_memory_8MiB"}});
}
