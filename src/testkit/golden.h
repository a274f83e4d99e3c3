// Golden files: expected output kept beside a module's tests in its testdata folder. Run a test with
// ORVIK_UPDATE_GOLDEN=1 to write the current output instead of comparing.
#pragma once

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

namespace testkit {

// The module's testdata folder; test programs are built with ORVIK_MODULE_DIR set to their module.
std::filesystem::path testdata_dir(std::string_view module_dir);

::testing::AssertionResult matches_golden(const std::filesystem::path& golden, std::string_view actual);

}  // namespace testkit

#define ORVIK_TESTDATA(name) (::testkit::testdata_dir(ORVIK_MODULE_DIR) / (name))
