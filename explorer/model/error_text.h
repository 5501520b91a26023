// The text of an error as tovik-dump reports it after its own name: I/O
// errors with their final "." and the file they were met on.
#pragma once

#include <exception>
#include <string>

namespace tovik::explorer {

std::string ErrorText(const std::exception& error);

} // namespace tovik::explorer
