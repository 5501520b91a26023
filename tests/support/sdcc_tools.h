// Finding sdcc's tools (sdasgb, sdldgb, makebin) for the tests that
// assemble: they fail, not skip, where the tools are missing.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace tovik::test {

// The full path of `tool` on PATH, or empty.
std::string FindTool(const std::string& tool);

// Success when each of `tools` is on PATH; otherwise a failure that names
// the first one missing.
testing::AssertionResult SdccToolsFound(std::initializer_list<const char*> tools);

} // namespace tovik::test
