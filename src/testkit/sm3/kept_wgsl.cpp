/*
 * Passes shader bytes to sm3::translate and, on success, saves the WGSL under a name taken from
 * the running test; the result is returned unchanged either way.
 */
#include "testkit/sm3/kept_wgsl.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sm3/translate.h"

namespace testkit {

void keep_wgsl(const sm3::TranslatedShader& shader) {
  const char* folder = std::getenv("ORVIK_WGSL_DIR");
  if (folder == nullptr || *folder == '\0') return;
  // Counts through the whole process, not per test, and is atomic so that threads never share a
  // file name.
  static std::atomic<int> serial{0};
  std::string test = "outside-a-test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = fmt::format("{}.{}", info->test_suite_name(), info->name());
  }
  // Names of parameterized tests contain slashes, which would become folders: Emit/All.Works/3
  // gives Emit_All.Works_3-0.wgsl for the first file.
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path file = std::filesystem::path(folder) / fmt::format("{}-{}.wgsl", test, serial++);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << shader.wgsl;
}

std::expected<sm3::TranslatedShader, sm3::TranslateError> translate_kept(std::span<const std::uint8_t> bytes,
                                                                         const sm3::TranslateOptions& options) {
  auto shader = sm3::translate(bytes, options);
  if (shader) keep_wgsl(*shader);
  return shader;
}

}  // namespace testkit
