// Writes the fuzzers' seed corpus: make_seeds DIR fills DIR/decoder, DIR/run
// and DIR/pager with a few inputs each (a ROM with a real-looking header,
// the short files the run refuses, listings with CR LF, LF and CR line ends).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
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
    for (const char* sub : {"decoder", "run", "pager"})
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
    return 0;
}
