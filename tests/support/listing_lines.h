// Splitting a listing into its lines, for the tests and the fuzz targets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik::test {

// The lines of `listing`, each ended by CR LF. Whatever follows the last
// CR LF (nothing, in a whole listing) goes to *unended when given.
inline std::vector<std::string> SplitListing(std::string_view listing, std::string* unended = nullptr)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = listing.find("\r\n", start)) != std::string_view::npos; start = end + 2)
        lines.emplace_back(listing.substr(start, end - start));
    if (unended)
        *unended = listing.substr(start);
    return lines;
}

} // namespace tovik::test
