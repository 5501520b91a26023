// Reading a whole file into memory, for the readers whose parsing works on
// bytes in memory (symbol files, emulator logs).
#pragma once

#include <string>

namespace tovik {

// Every byte of the regular file at `path`, even if it grew since it was
// opened. A failed open or read throws EInOutError.
std::string ReadWholeFile(const std::string& path);

} // namespace tovik
