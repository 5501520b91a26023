// The two errors a command can end with: a failed file operation
// (EInOutError, with its numeric code) and a value the gauge refuses
// (EInvalidOperation). Their texts are what the error box shows.
#pragma once

#include <stdexcept>
#include <string>

namespace tovik {

// Code of a read that meets the end of a file before all bytes asked for.
inline constexpr int kReadPastEndCode = 100;

// The text shown for an I/O error code ("File non trovato", "Errore I/O 112"...).
std::string InOutErrorText(int code);

class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code);
    int Code() const noexcept { return code_; }

private:
    int code_;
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

// Throws the EInOutError for errno value `err` met while working on `path`.
[[noreturn]] void RaiseInOutError(int err, const char* path = nullptr);

} // namespace tovik
