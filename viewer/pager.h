// Showing one page of the listing file, read anew from its first line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/listing.h"
#include "viewer/text_view.h"

namespace tovik {

// Lines a page loop appends at most; a page shows 24 only where the end of
// the file falls on the 24th.
inline constexpr int kPageLines = 23;

// A longer line is shown cut to this many bytes (the rest up to its line
// break is skipped), so that a foreign file without line breaks never asks
// the view to lay out megabytes.
inline constexpr size_t kMaxShownLineLength = 64 * 1024;

// Bytes of one read of the listing file: large enough that the system call
// costs little per byte, small enough that a block is still in the cache
// when it is scanned.
inline constexpr size_t kPagerReadBlock = 256 * 1024;

// Fills `view` with the page whose first line is line n (0-based) of the
// listing file `path`. A negative n shows an empty line, then the first
// lines. A line ends at CR LF, LF or CR; bytes are passed on unchanged.
// Throws EInOutError; the view is emptied only after a successful open, a
// failed read leaves the lines appended so far, and the file is closed on
// every path.
void ShowPage(int32_t n, TextView& view, const char* path = kListingFileName);

} // namespace tovik
