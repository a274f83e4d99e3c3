// Golden files: expected output kept beside a module's tests in its testdata folder. Run a test with
// ORVIK_UPDATE_GOLDEN=1 to write the current output instead of comparing. Images are kept as Netpbm PAM
// files (RGBA, 8 bits a channel), which image viewers open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace testkit {

// The module's testdata folder; test programs are built with ORVIK_MODULE_DIR set to their module.
std::filesystem::path testdata_dir(std::string_view module_dir);

::testing::AssertionResult matches_golden(const std::filesystem::path& golden, std::string_view actual);

// An RGBA image, 8 bits a channel, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::string to_pam(const Image& image);
// The image of a PAM file with 4 channels of depth 8, or none.
std::optional<Image> from_pam(std::string_view bytes);

// Equal sizes and every channel of every pixel within `tolerance` of the golden's; a failure names the
// first pixel out of bounds and how many there are.
::testing::AssertionResult matches_golden_image(const std::filesystem::path& golden, const Image& actual, int tolerance = 0);

}  // namespace testkit

#define ORVIK_TESTDATA(name) (::testkit::testdata_dir(ORVIK_MODULE_DIR) / (name))
