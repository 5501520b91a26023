// The errors a command can end with and their texts: a failed file
// operation (EInOutError, with its numeric code) and a value the gauge
// refuses (EInvalidOperation); the codes, the table of their texts and the
// mapping from the system's error numbers.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovik {

// The codes that have a text of their own.
inline constexpr int kFileNotFoundCode = 2;
inline constexpr int kInvalidFileNameCode = 3;
inline constexpr int kTooManyOpenFilesCode = 4;
inline constexpr int kAccessDeniedCode = 5;
// A read that meets the end of a file before all bytes asked for.
inline constexpr int kReadPastEndCode = 100;
inline constexpr int kDiskFullCode = 101;
inline constexpr int kInvalidNumericInputCode = 106;

// Codes shown through "Errore I/O %d" for conditions that users know by
// these numbers from other systems.
inline constexpr int kSharingViolationCode = 32;  // a file another program holds
inline constexpr int kNoSpaceCode = 112;          // no room left on the disk
inline constexpr int kDeviceErrorCode = 1117;     // the device failed to read or write

struct InOutErrorEntry {
    int code;
    std::string_view text;
};

// Every code with a text of its own; any other code reads "Errore I/O "
// followed by the code in decimal.
inline constexpr std::array<InOutErrorEntry, 7> kInOutErrorTexts = {{
    {kFileNotFoundCode, "File non trovato"},
    {kInvalidFileNameCode, "Nome file non valido"},
    {kTooManyOpenFilesCode, "Troppi file aperti"},
    {kAccessDeniedCode, "Accesso al file negato"},
    {kReadPastEndCode, "Lettura doppo la fine del file"},
    {kDiskFullCode, "Disco pieno"},
    {kInvalidNumericInputCode, "Input numerico non valido"},
}};
inline constexpr std::string_view kOtherInOutErrorText = "Errore I/O ";

// The text shown for an I/O error code ("File non trovato", "Errore I/O 112"...).
std::string InOutErrorText(int code);

class EInOutError : public std::runtime_error {
public:
    // `path`: the file the operation was on, where the caller knows it; the
    // message stays the code's text, so the window shows the same error.
    explicit EInOutError(int code, std::string path = {});
    int Code() const noexcept { return code_; }
    const std::string& Path() const noexcept { return path_; }

private:
    int code_;
    std::string path_;
};

class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error's message as the error box shows it: with a final "." added when
// its last character sorts after "." (letters, digits...).
std::string WithFinalPeriod(std::string message);

// The code a user sees for an operating-system error number. `path` (may be
// null) lets a missing file (2) be told from a missing folder on its path (3).
int CodeFromErrno(int err, const char* path = nullptr);

// Throws the EInOutError for errno value `err` met while working on `path`
// (which it carries).
[[noreturn]] void RaiseInOutError(int err, const char* path = nullptr);

} // namespace tovik
