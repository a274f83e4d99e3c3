/*
 * Reads a whole file, up to kMaxJsonBytes, and parses it as JSON, turning a failure of either step
 * into plain text.
 */
#include "harness/perf/perf.h"

#include <string_view>
#include <utility>

#include "harness/report/json_reader.h"
#include "platform/whole_file.h"

namespace harness::perf {

std::expected<nlohmann::json, std::string> read_json(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, kMaxJsonBytes);
  if (!bytes) return std::unexpected(bytes.error().message());
  // The view borrows the bytes, which must stay alive until parsing is done.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto value = json::read_document<nlohmann::json>(text, json::read_any);
  if (!value) return std::unexpected(std::move(value.error().message));
  return std::move(*value);
}

}  // namespace harness::perf
