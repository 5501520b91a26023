// Looks up sdcc's tools on PATH the way a shell would.
#include "tests/support/sdcc_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tovik::test {

std::string FindTool(const std::string& tool)
{
    // With PATH unset, the two usual system folders are searched. The first match in PATH order
    // wins.
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // `<=` lets the loop see an empty last entry, as in "/bin:", where `start` equals the size. An
    // empty entry makes the candidate the bare tool name, which is looked up in the current
    // directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / tool;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

testing::AssertionResult SdccToolsFound(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (FindTool(tool).empty())
            return testing::AssertionFailure()
                   << tool << " not found on PATH: install Debian's sdcc package to run this test";
    return testing::AssertionSuccess();
}

} // namespace tovik::test
