// Emulator code/data logs read into CodeHints.
//
// Mesen 2: "CDLv2", the CRC-32 of the ROM (4 bytes, little-endian), then one
// flag byte per ROM byte: 0x01 ran as code, 0x02 read as data, 0x04 jumped
// to, 0x08 called.
//
// BizHawk: a .NET BinaryWriter stream. Strings carry their byte count in
// front, 7 bits per byte, low bits first, the top bit set on every byte but
// the last; int32 values are little-endian. "BIZHAWK-CDL-2", the sub-type
// (the system, padded with spaces), a block count, then per block its name,
// its length and its bytes. The "ROM" block has one flag byte per ROM byte:
// 0x01 first byte of an instruction that ran, 0x02 later byte of one, 0x04
// read as data; the RAM blocks say nothing about the ROM and are skipped.
//
// Every length read from a log is checked against the bytes left before it
// is used, and nothing is allocated from one: blocks stay views of the log.
#include "hints/code_data_log.h"

#include "engine/instruction.h"

#include <array>

#include "engine/hex.h"
#include "hints/whole_file.h"

namespace tovik {

CodeDataLogError::CodeDataLogError(const std::string& file, const std::string& message)
    : std::runtime_error(file + ": " + message)
{
}

namespace {

constexpr std::string_view kMesenMagic = "CDLv2";
constexpr std::string_view kBizHawkMagic = "\x0D" "BIZHAWK-CDL-2";  // a 13-byte string
constexpr std::string_view kRomBlock = "ROM";

enum MesenFlag : uint8_t { kMesenCode = 0x01, kMesenData = 0x02, kMesenJumpTarget = 0x04, kMesenSubEntry = 0x08 };
enum BizHawkFlag : uint8_t { kBizHawkFirst = 0x01, kBizHawkOperand = 0x02, kBizHawkData = 0x04 };

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Reads a log front to back; every read that would pass its end throws.
class LogReader {
public:
    LogReader(std::string_view log, const std::string& fileName) : rest_(log), fileName_(fileName) {}

    [[noreturn]] void Fail(const std::string& message) const { throw CodeDataLogError(fileName_, message); }

    size_t Left() const { return rest_.size(); }

    std::string_view Bytes(size_t count)
    {
        if (count > rest_.size())
            Fail("il file CDL è troncato");
        std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return taken;
    }

    uint32_t U32()
    {
        std::string_view b = Bytes(4);
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(b[size_t(i)]);
        return value;
    }

    int32_t I32() { return int32_t(U32()); }

    // A BinaryWriter string: its 7-bit encoded byte count (an int32, so at
    // most 5 bytes and below 2^31), then the bytes.
    std::string_view String()
    {
        uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(Bytes(1)[0]);
            if (shift == 28 && byte > 0x07)
                Fail("lunghezza di una stringa non valida nel file CDL");
            length |= uint32_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        return Bytes(length);
    }

private:
    std::string_view rest_;
    const std::string& fileName_;
};

void CheckLength(const LogReader& reader, size_t logged, size_t romSize)
{
    if (logged != romSize)
        reader.Fail("il file CDL descrive " + std::to_string(logged) + " byte, ma la ROM ne ha " +
                    std::to_string(romSize));
}

CodeHints ParseMesen(LogReader reader, std::span<const uint8_t> rom)
{
    reader.Bytes(kMesenMagic.size());
    const uint32_t logged = reader.U32();
    const uint32_t actual = Crc32(rom);
    if (logged != actual)
        reader.Fail("il file CDL è di un'altra ROM (CRC32 " + HexAddress(logged) + " nel file CDL, " +
                    HexAddress(actual) + " della ROM)");
    CheckLength(reader, reader.Left(), rom.size());
    const std::string_view flags = reader.Bytes(rom.size());

    CodeHints hints;
    hints.flags.assign(rom.size(), 0);
    bool afterCode = false;
    size_t next = 0;  // where the instruction after the last start begins
    for (size_t i = 0; i < flags.size(); ++i) {
        const auto f = static_cast<uint8_t>(flags[i]);
        const bool code = f & kMesenCode;
        if (code) {
            // An emulator marks the bytes an instruction takes, not where
            // each starts: the start of a run, any place jumped to or
            // called, and each instruction the run decodes into after them
            // is an instruction's first byte.
            const bool entry = !afterCode || (f & (kMesenJumpTarget | kMesenSubEntry)) || i >= next;
            if (entry)
                next = i + (rom[i] == 0x10 ? 2 : kOpcodeTable[rom[i]].length);  // stop is 10 00
            hints.flags[i] = entry ? kHintCode | kHintStart : kHintCode;
        } else if (f & kMesenData) {
            hints.flags[i] = kHintData;
        }
        afterCode = code;
    }
    return hints;
}

CodeHints ParseBizHawk(LogReader reader, std::span<const uint8_t> rom)
{
    reader.Bytes(kBizHawkMagic.size());
    reader.String();  // the sub-type names the system; the ROM block's length ties the log to this ROM
    const int32_t count = reader.I32();  // a count past what the log holds ends in a cut read
    if (count < 0)
        reader.Fail("numero di blocchi non valido nel file CDL (" + std::to_string(count) + ")");

    std::string_view romFlags;
    bool haveRom = false;
    for (int32_t b = 0; b < count; ++b) {
        const std::string_view name = reader.String();
        const int32_t length = reader.I32();
        if (length < 0)
            reader.Fail("un blocco del file CDL ha lunghezza negativa (" + std::to_string(length) + ")");
        const std::string_view bytes = reader.Bytes(size_t(length));
        if (name != kRomBlock)
            continue;
        if (haveRom)
            reader.Fail("il file CDL ha più di un blocco \"ROM\"");
        haveRom = true;
        romFlags = bytes;
    }
    if (reader.Left() != 0)
        reader.Fail("dati in più dopo l'ultimo blocco del file CDL");
    if (!haveRom)
        reader.Fail("il file CDL non ha un blocco \"ROM\"");
    CheckLength(reader, romFlags.size(), rom.size());

    CodeHints hints;
    hints.flags.assign(rom.size(), 0);
    for (size_t i = 0; i < romFlags.size(); ++i) {
        const auto f = static_cast<uint8_t>(romFlags[i]);
        if (f & kBizHawkFirst)
            hints.flags[i] = kHintCode | kHintStart;
        else if (f & kBizHawkOperand)
            hints.flags[i] = kHintCode;
        else if (f & kBizHawkData)
            hints.flags[i] = kHintData;
    }
    return hints;
}

} // namespace

uint32_t Crc32(std::span<const uint8_t> bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t byte : bytes)
        c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

CodeHints ParseCodeDataLog(std::string_view log, std::span<const uint8_t> rom, const std::string& fileName)
{
    LogReader reader(log, fileName);
    if (log.starts_with(kMesenMagic))
        return ParseMesen(reader, rom);
    if (log.starts_with(kBizHawkMagic))
        return ParseBizHawk(reader, rom);
    reader.Fail("formato sconosciuto: non è un file CDL di Mesen 2 (\"CDLv2\") né di BizHawk "
                "(\"BIZHAWK-CDL-2\")");
}

CodeHints ReadCodeDataLog(const std::string& path, std::span<const uint8_t> rom)
{
    return ParseCodeDataLog(ReadWholeFile(path), rom, path);
}

} // namespace tovik
