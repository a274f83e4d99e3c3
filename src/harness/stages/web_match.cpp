#include "harness/stages/web_match.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "harness/stages/client_flythrough.h"
#include "platform/whole_file.h"
#include "util/utf8.h"

namespace harness::web_match {
namespace {

// A browser's log of one stage run stays far below this; a bigger file is no log of ours.
constexpr std::size_t kLogLimit = std::size_t{256} << 20;

}  // namespace

bool web_files(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::exists(folder / "serve.py", error) && std::filesystem::exists(folder / "pkg" / "orvik_bg.wasm", error);
}

std::string no_engine_command(std::string_view command) { return fmt::format("no engine command {}", command); }

std::vector<std::int64_t> missing_values(std::span<const std::int64_t> list, const std::set<std::int64_t>& held) {
  std::vector<std::int64_t> missing;
  for (const std::int64_t value : list) {
    if (!held.contains(value)) missing.push_back(value);
  }
  return missing;
}

std::optional<std::string> browser_gpu_errors(const std::filesystem::path& log) {
  static constexpr std::array<std::string_view, 4> kGpuFailures = {
      "device lost", "Unable to create shared image", "Could not find SharedImageBackingFactory",
      "Invalid CommandBuffer"};
  const auto bytes = platform::read_whole_file(log, kLogLimit);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // A log that is no text cannot be searched as one.
  if (!util::is_valid_utf8(text)) return std::nullopt;
  client_flythrough::LineCursor cursor(text);
  while (const auto line = cursor.next()) {
    for (const std::string_view failure : kGpuFailures) {
      if (line->find(failure) != std::string_view::npos) return std::string(util::trim_unicode(*line));
    }
  }
  return std::nullopt;
}

}  // namespace harness::web_match
