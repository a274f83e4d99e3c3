#include "testkit/golden.h"

#include <cstdlib>
#include <fstream>

#include "testkit/temp_dir.h"

namespace testkit {

std::filesystem::path testdata_dir(std::string_view module_dir) { return std::filesystem::path(module_dir) / "testdata"; }

::testing::AssertionResult matches_golden(const std::filesystem::path& golden, std::string_view actual) {
  if (const char* update = std::getenv("ORVIK_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary | std::ios::trunc).write(actual.data(), static_cast<std::streamsize>(actual.size()));
    return ::testing::AssertionSuccess();
  }
  if (!std::filesystem::exists(golden)) {
    return ::testing::AssertionFailure() << "no golden file " << golden << " (run with ORVIK_UPDATE_GOLDEN=1)";
  }
  const std::string expected = read_text(golden);
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << "differs from " << golden << " at byte " << at << "\n--- expected\n"
                                       << expected << "\n--- actual\n" << actual;
}

}  // namespace testkit
