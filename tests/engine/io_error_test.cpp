// EInOutError: codes from system errors, their texts, and the final period.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/io_error.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

// Walks tables of cases through the three steps behind a user's error message: an errno becomes a
// code, a code becomes a text, and the text gets its final period. The tests share no state, so a
// row can be added to one table without touching the others. A code without a text of its own is
// shown by number, as 32 gives "Errore I/O 32".
TEST(InOutError, TextFollowsTheCode)
{
    const struct { int code; const char* text; } cases[] = {
        {2, "File non trovato"},
        {3, "Nome file non valido"},
        {4, "Troppi file aperti"},
        {5, "Accesso al file negato"},
        {100, "Lettura doppo la fine del file"},
        {101, "Disco pieno"},
        {106, "Input numerico non valido"},
        {32, "Errore I/O 32"},
        {112, "Errore I/O 112"},
        {0, "Errore I/O 0"},
    };
    for (const auto& c : cases) {
        EInOutError error(c.code);
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_STREQ(error.what(), c.text);
    }
}

TEST(InOutError, ErrnoMapsToTheCodesUsersKnow)
{
    // EFBIG and EPIPE have no user code here: the errno itself comes back.
    const struct { int err; int code; } cases[] = {
        {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {EISDIR, 5},
        {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ENOSPC, 112}, {EDQUOT, 112}, {EIO, 1117},
        {EFBIG, EFBIG}, {EPIPE, EPIPE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(InOutError, MissingFileIsTold_FromMissingFolder)
{
    test::TempDir dir;
    EXPECT_EQ(CodeFromErrno(ENOENT, "absent.gb"), 2);
    // The folder exists, so the file is what is missing: 2. On the next line the folder is absent
    // too: 3.
    EXPECT_EQ(CodeFromErrno(ENOENT, dir.File("absent.gb").c_str()), 2);
    EXPECT_EQ(CodeFromErrno(ENOENT, dir.File("no-such-folder/absent.gb").c_str()), 3);
    EXPECT_EQ(CodeFromErrno(ENOENT, nullptr), 2);
}

TEST(InOutError, FinalPeriodOnlyAfterCharactersThatSortAfterIt)
{
    // Bytes are compared with '.', 0x2E: ')' 0x29, ',' 0x2C and '-' 0x2D sort before it, '/' 0x2F
    // after. 0xE0 has to compare as 224, since as a signed char it would be negative and get no
    // period.
    const struct { const char* in; const char* out; } cases[] = {
        {"File non trovato", "File non trovato."},
        {"Errore I/O 112", "Errore I/O 112."},
        {"Il valore deve essere tra 1 e 2147483647", "Il valore deve essere tra 1 e 2147483647."},
        {"Gia finito.", "Gia finito."},
        {"Virgola,", "Virgola,"},
        {"Trattino-", "Trattino-"},
        {"Slash/", "Slash/."},
        {"Parentesi)", "Parentesi)"},
        {"", ""},
        {"Accento \xE0", "Accento \xE0."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithFinalPeriod(c.in), c.out) << c.in;
}

} // namespace
} // namespace tovik
