// Writes the fuzzers' seed corpus: make_seeds DIR fills DIR/decoder, DIR/run,
// DIR/pager, DIR/symbols, DIR/cdl and DIR/analysis with a few inputs each (a
// ROM with a real-looking header, the short files the run refuses, listings
// with CR LF, LF and CR line ends, symbol files with names and ranges,
// emulator logs, ROMs for the code/data analysis with and without hints).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A cartridge image of `size` bytes: NOP and JP to `entry` at 0x100, a
// title, a cartridge type, the header checksum, and `code` at the entry.
Bytes Cartridge(size_t size, uint16_t entry, const Bytes& code)
{
    Bytes rom(size, 0xFF);
    for (size_t i = 0; i < size; ++i)
        rom[i] = uint8_t(i * 7 + (i >> 8));  // varied filler, every opcode shows up
    auto put = [&](size_t at, const Bytes& bytes) {
        for (size_t i = 0; i < bytes.size() && at + i < size; ++i)
            rom[at + i] = bytes[i];
    };
    put(0x100, {0x00, 0xC3, uint8_t(entry), uint8_t(entry >> 8)});
    const std::string title = "TOVIK SEED";
    put(0x134, Bytes(title.begin(), title.end()));
    put(0x143, {0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x33, 0x00});  // CGB, MBC1, 32 KiB
    if (size > 0x14D) {
        uint8_t sum = 0;
        for (size_t i = 0x134; i <= 0x14C; ++i)
            sum = uint8_t(sum - rom[i] - 1);
        rom[0x14D] = sum;
    }
    put(entry, code);
    return rom;
}

// A start-up routine as games have it, with a CB instruction, relative
// jumps, an undefined opcode and a RST.
const Bytes kBootCode = {
    0xF3,              // di
    0x31, 0xFE, 0xFF,  // ld SP,FFFE
    0xAF,              // xor A
    0x21, 0xFF, 0x9F,  // ld HL,$9FFF
    0x32,              // ldd (HL),A
    0xCB, 0x7C,        // bit 7,H
    0x20, 0xFB,        // jr NZ,(PC+FB)
    0x3E, 0x91,        // ld A,91
    0xE0, 0x40,        // ldh (FF00+40),A
    0xF8, 0xFE,        // ld HL,SP+FE
    0xCD, 0x00, 0x02,  // call $0200
    0x76,              // halt
    0xD3,              // undefined
    0xC3, 0x50, 0x01,  // jp 0150
    0xFF,              // rst 38h
};

Bytes Le32(int32_t n)
{
    const uint32_t u = uint32_t(n);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A .NET BinaryWriter string: its length 7 bits a byte, then its bytes.
Bytes NetString(const std::string& s)
{
    Bytes out;
    size_t n = s.size();
    for (; n >= 0x80; n >>= 7)
        out.push_back(uint8_t(0x80 | (n & 0x7F)));
    out.push_back(uint8_t(n));
    return Concat(out, Text(s));
}

// A BizHawk code/data log of a Game Boy game with the given blocks.
Bytes BizHawkLog(const std::vector<std::pair<std::string, Bytes>>& blocks)
{
    Bytes log = Concat(Concat(NetString("BIZHAWK-CDL-2"), NetString("GB             ")), Le32(int32_t(blocks.size())));
    for (const auto& [name, bytes] : blocks)
        log = Concat(Concat(Concat(log, NetString(name)), Le32(int32_t(bytes.size()))), bytes);
    return log;
}

// `count` listing-like lines, each followed by `eol`.
std::string Listing(int count, const std::string& eol)
{
    std::string text;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%08X  %02X        nop", 0x150 + i, i & 0xFF);
        text += line + eol;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Uso: make_seeds CARTELLA\n");
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* sub : {"decoder", "run", "pager", "symbols", "cdl", "analysis"})
        fs::create_directories(root / sub);

    // Decoder: every opcode with operand bytes, and a few chosen triples.
    Bytes all;
    for (int op = 0; op < 256; ++op)
        all.insert(all.end(), {uint8_t(op), uint8_t(0x34 + op), uint8_t(0x12 ^ op)});
    Write(root / "decoder/all_opcodes", all);
    Write(root / "decoder/boot_code", kBootCode);
    Write(root / "decoder/cb_prefix", {0xCB, 0x7C, 0x00, 0xCB, 0x36, 0xCB, 0xCB, 0xFF});
    Write(root / "decoder/one_byte", {0x08});

    // The run: real-looking ROMs, then the files it refuses or barely takes.
    Write(root / "run/cartridge_8k", Cartridge(8192, 0x150, kBootCode));
    {
        Bytes rom = Cartridge(3000, 0x150, kBootCode);
        rom.back() = 0xCD;  // a 3-byte instruction that starts in the last byte
        Write(root / "run/size_3000_ends_in_call", rom);
    }
    {
        Bytes rom = Cartridge(0x150 + 512, 0x150, {});
        for (int i = 0; i < 256; ++i) {
            rom[0x150 + 2 * size_t(i)] = 0xCB;
            rom[0x151 + 2 * size_t(i)] = uint8_t(i);
        }
        Write(root / "run/every_cb", rom);
    }
    Write(root / "run/empty", {});
    Write(root / "run/0x103_bytes", Bytes(0x103, 0x00));
    Write(root / "run/entry_at_last_byte", Cartridge(0x104, 0x103, {0x01}));
    Write(root / "run/entry_equal_to_size", Cartridge(0x150, 0x150, {}));
    Write(root / "run/entry_past_end", Cartridge(0x200, 0xFFFF, {}));

    // The pager: n, then the listing.
    Write(root / "pager/first_page_crlf", Concat(Le32(0), Text(Listing(30, "\r\n"))));
    Write(root / "pager/end_of_30", Concat(Le32(7), Text(Listing(30, "\r\n"))));
    Write(root / "pager/negative_short", Concat(Le32(-13), Text(Listing(10, "\r\n"))));
    Write(root / "pager/lf_24_lines", Concat(Le32(0), Text(Listing(24, "\n"))));
    Write(root / "pager/cr_only", Concat(Le32(3), Text(Listing(26, "\r"))));
    Write(root / "pager/mixed_nul_no_final_break",
          Concat(Le32(1), Text(std::string("a\r\nb\nc\rd\n\re\0f\r\r\n\n\0\0", 19) + "last")));
    Write(root / "pager/empty_file", Le32(-24));
    Write(root / "pager/far_past_end", Concat(Le32(INT32_MAX), Text(Listing(5, "\r\n"))));
    Write(root / "pager/most_negative", Concat(Le32(INT32_MIN), Text(Listing(23, "\r\n"))));
    // Lines of megabytes, and a CR LF split across the pager's read blocks.
    Write(root / "pager/megabyte_line",
          Concat(Le32(0), Text(std::string(2 << 20, 'x') + "\r\nnext\r\n" + std::string(1 << 20, '\0') + "\nend")));
    Write(root / "pager/crlf_across_blocks",
          Concat(Le32(1), Text(std::string((256 << 10) - 1, 'y') + "\r\n" + Listing(3, "\r\n"))));

    // Symbol files: a 3-byte ROM size, then the text.
    const Bytes rom32k = {0x00, 0x80, 0x00};
    Write(root / "symbols/names_and_ranges",
          Concat(rom32k, Text("; gioco\n00:0150 Start\n00:0150 .code:3\n01:4000 .image:800:tiles\n"
                              "01:4800 .text:20 ; messaggi\n00:C000 .data:100\n00:4000 .data:10\n")));
    Write(root / "symbols/mbc1_banks_256k",
          Concat({0x00, 0x00, 0x04}, Text("08:0000 .code:1\r\n0F:7FF0 .data:FFFFFFFF\r\n10:4000 .code:1\r\n")));
    Write(root / "symbols/bom_crlf_names", Concat(rom32k, Text("\xEF\xBB\xBF" "00:0100 Entry\r\n01:4000 Main.loop\r\n")));
    Write(root / "symbols/unknown_kind", Concat(rom32k, Text("00:0150 .foo:10\n")));
    Write(root / "symbols/zero_length", Concat(rom32k, Text("00:0150 .text:0:x\n")));

    // Code/data logs: a control byte (1: the right CRC, 2: the ROM as long
    // as a Mesen log says), a 2-byte ROM size, then the log.
    Bytes mesenFlags;
    for (int i = 0; i < 64; ++i)
        mesenFlags.push_back(uint8_t(i % 11 == 0 ? 0x02 : i % 7 == 0 ? 0x05 : i % 5 == 0 ? 0x09 : 0x01));
    Write(root / "cdl/mesen", Concat(Concat({0x03, 0x00, 0x00}, Text("CDLv2")), Concat({0, 0, 0, 0}, mesenFlags)));
    Write(root / "cdl/mesen_wrong_crc", Concat(Concat({0x02, 0x00, 0x00}, Text("CDLv2")), Concat({1, 2, 3, 4}, mesenFlags)));
    Bytes romFlags;
    for (int i = 0; i < 32; ++i)
        romFlags.push_back(uint8_t(i % 3 == 0 ? 0x01 : i % 3 == 1 ? 0x02 : 0x04));
    Write(root / "cdl/bizhawk",
          Concat({0x00, 32, 0x00}, BizHawkLog({{"ROM", romFlags}, {"HRAM", Bytes(0x7F, 0x04)}, {"WRAM", Bytes(300, 0x01)}})));
    Write(root / "cdl/bizhawk_long_name",
          Concat({0x00, 32, 0x00}, BizHawkLog({{std::string(200, 'n'), Bytes(4, 0x01)}, {"ROM", romFlags}})));
    Bytes cut = BizHawkLog({{"ROM", romFlags}});
    cut.resize(cut.size() - 5);
    Write(root / "cdl/bizhawk_cut", Concat({0x00, 32, 0x00}, cut));

    // The analysis: a control byte (1: linear; 2, 4, 6: the ROM tiled to 32,
    // 64 or 128 KiB), a count of hint records, the records (a 3-byte offset,
    // then flags | length class << 5), then the ROM.
    const Bytes bankSwitch = {
        0x3E, 0x03,        // ld a,03
        0xEA, 0x00, 0x20,  // ld (2000),a
        0xCD, 0x00, 0x40,  // call 4000
        0x21, 0x60, 0x01,  // ld hl,0160
        0x87,              // add a,a
        0x5F,              // ld e,a
        0x16, 0x00,        // ld d,00
        0x19,              // add hl,de
        0x2A,              // ld a,(hl+)
        0x66,              // ld h,(hl)
        0x6F,              // ld l,a
        0xE9,              // jp (hl)
    };
    Write(root / "analysis/cartridge_8k", Concat({0x00, 0x00}, Cartridge(8192, 0x150, kBootCode)));
    Write(root / "analysis/linear_8k", Concat({0x01, 0x00}, Cartridge(8192, 0x150, kBootCode)));
    Write(root / "analysis/tiled_64k", Concat({0x04, 0x00}, Cartridge(0x400, 0x150, bankSwitch)));
    Write(root / "analysis/tiled_128k_mbc5", Concat({0x06, 0x00}, Cartridge(0x300, 0x150, bankSwitch)));
    Write(root / "analysis/hinted",
          Concat({0x02, 0x02, 0x50, 0x01, 0x00, 0x03 | 2 << 5, 0x60, 0x01, 0x00, 0x04 | 4 << 5},
                 Cartridge(0x400, 0x150, bankSwitch)));
    return 0;
}
