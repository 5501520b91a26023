// The listing file that the run writes and the pager reads back.
#pragma once

namespace tovik {

// Named relative to the process's current directory.
inline constexpr const char* kListingFileName = "temp.txt";

} // namespace tovik
