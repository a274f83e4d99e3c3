/*
 * Turns script error reports into JSON pairs of message and place, scanning each report's trimmed
 * lines only as far as its first place line.
 */
#include "client/listen/script_errors.h"

#include "util/ascii.h"

namespace listen {
namespace {

constexpr std::string_view kBanner = "*******";
constexpr std::string_view kAt = "at ";

// Calls f(trimmed line) for each line in order until f returns true.
template <class F>
void for_each_trimmed_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // With no line feed left `end` is npos, and substr then takes the whole rest.
    const std::string_view line = text.substr(0, end);
    if (f(util::trim(line))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

// A banner line, then "bad value", then "at maps/x:3" gives the message "bad value" and the place
// "maps/x:3".
ScriptErrorSplit split_script_error(std::string_view report) {
  ScriptErrorSplit split;
  bool have_message = false;
  for_each_trimmed_line(report, [&](std::string_view line) {
    if (!have_message) {
      if (line.empty() || line.starts_with(kBanner)) return false;
      split.message = line;
      have_message = true;
      return false;
    }
    // Reached only after the message line, so a message that itself starts with "at " stays the
    // message.
    if (!line.starts_with(kAt)) return false;
    split.at = line.substr(kAt.size());
    return true;
  });
  return split;
}

// One entry per report, in order, repeats kept.
std::vector<nlohmann::json> script_error_sites(std::span<const std::string> reports) {
  std::vector<nlohmann::json> sites;
  sites.reserve(reports.size());
  for (const std::string& report : reports) {
    const ScriptErrorSplit split = split_script_error(report);
    sites.push_back(nlohmann::json{{"message", std::string(split.message)}, {"at", std::string(split.at)}});
  }
  return sites;
}

}  // namespace listen
