// Steam's libraryfolders.vdf, line by line as the install lookup reads it; a library folder it names is
// then used as a path.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "install/locate.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string_view line : fuzz::split(fuzz::as_text(std::span(data, size)), '\n', size + 1)) {
    if (auto folder = install::vdf_path_value(line)) {
      const std::filesystem::path place = std::filesystem::path(*folder) / "steamapps" / "common";
      (void)place.lexically_normal();
    }
  }
  return 0;
}
