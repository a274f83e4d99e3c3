/*
 * Gives the stages three small stateless helpers: a counting step for a fold over step records, a
 * JSON file writer and a builder of +set words.
 */
#include "harness/stages/support.h"

#include "harness/report/json_writer.h"
#include "platform/whole_file.h"

namespace harness::stages {

// Returns the running count, one higher only for an object whose step text begins with the prefix;
// other shapes leave it unchanged.
std::size_t count_steps_with_prefix(std::size_t count, const nlohmann::json& step, std::string_view prefix) {
  if (!step.is_object()) return count;
  const auto name = step.find("step");
  if (name == step.end() || !name->is_string()) return count;
  return name->get_ref<const std::string&>().starts_with(prefix) ? count + 1 : count;
}

// An empty result means success; otherwise it holds the error.
std::optional<std::string> write_json_pretty(const std::filesystem::path& file, const nlohmann::json& value) {
  if (auto written = platform::replace_file(file, json::to_pretty_text(value)); !written) return written.error();
  return std::nullopt;
}

std::vector<std::string> set_words(std::span<const std::pair<std::string, std::string>> cvars) {
  std::vector<std::string> words;
  words.reserve(cvars.size() * 3);
  for (const auto& [name, value] : cvars) {
    words.emplace_back("+set");
    words.push_back(name);
    words.push_back(value);
  }
  return words;
}

}  // namespace harness::stages
