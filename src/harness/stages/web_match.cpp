#include "harness/stages/web_match.h"

#include <system_error>

#include <fmt/format.h>

namespace harness::web_match {

bool web_files(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::exists(folder / "serve.py", error) && std::filesystem::exists(folder / "pkg" / "orvik_bg.wasm", error);
}

std::string no_engine_command(std::string_view command) { return fmt::format("no engine command {}", command); }

}  // namespace harness::web_match
