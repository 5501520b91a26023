// EInOutError: codes from system errors, their texts, and the final period.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/errors.h"
#include "tests/support/reference_tables.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

// The texts by code from the fixture's table, and its pattern for every
// other code.
TEST(InOutError, TextFollowsTheCode)
{
    for (const auto& [code, text] : test::ReferenceErrorTexts()) {
        // This key holds the pattern for codes without a text of their own; std::stoi would throw
        // on it.
        if (code == "other")
            continue;
        EInOutError error(std::stoi(code));
        EXPECT_EQ(error.Code(), std::stoi(code));
        EXPECT_EQ(error.what(), text) << "code " << code;
        EXPECT_EQ(InOutErrorText(std::stoi(code)), text) << "code " << code;
    }
    for (int code : {0, 1, 6, 32, 99, 102, 112, 1117, -1}) {
        EInOutError error(code);
        EXPECT_EQ(error.Code(), code);
        EXPECT_EQ(error.what(), test::ReferenceErrorText(code)) << "code " << code;
    }
    // Pins the pattern to a literal, so that the loop above does not rest on the fixture alone.
    EXPECT_EQ(test::ReferenceErrorText(112), "Errore I/O 112");
    // The program's table has no code the fixture does not list.
    for (const InOutErrorEntry& entry : kInOutErrorTexts)
        EXPECT_EQ(std::string(entry.text), test::ReferenceErrorText(entry.code)) << "code " << entry.code;
}

TEST(InOutError, ErrnoMapsToTheCodesUsersKnow)
{
    // Several system errors share one code. EFBIG and EPIPE have no code of their own here: the
    // errno value comes back unchanged.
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
    // ENOENT alone cannot tell the two cases apart, so the path decides: 2 if its folder exists, 3
    // if it does not, and 2 when no path is given.
    EXPECT_EQ(CodeFromErrno(ENOENT, "absent.gb"), 2);
    EXPECT_EQ(CodeFromErrno(ENOENT, dir.File("absent.gb").c_str()), 2);
    EXPECT_EQ(CodeFromErrno(ENOENT, dir.File("no-such-folder/absent.gb").c_str()), 3);
    EXPECT_EQ(CodeFromErrno(ENOENT, nullptr), 2);
}

TEST(InOutError, FinalPeriodOnlyAfterCharactersThatSortAfterIt)
{
    // The last byte decides: a period is added only if it is above '.' (0x2E). So '/' (0x2F) gets
    // one, while ')', ',' and '-' do not. 0xE0 has to compare as 224; as a negative signed char it
    // would get none. An empty text stays empty.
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
