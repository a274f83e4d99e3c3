/*
 * Turns a filter expression into a list of directives and answers which threshold holds for a
 * target. Parsing stops at the first bad directive and returns its error, so a Filter is never
 * half built. It also works out the bounds that let enabled() in log.cpp settle many events
 * without looking at the target.
 */
#include "logging/filter.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "util/ascii.h"

namespace logging {
namespace {

constexpr Threshold kUnmatched = static_cast<Threshold>(Level::Error);

// The position in the list is the threshold, so the order must match Level, and "off" must stay at
// 5, the value of kOff.
std::optional<Threshold> parse_level(std::string_view text) {
  constexpr std::string_view kNames[] = {"trace", "debug", "info", "warn", "error", "off"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (util::iequals(text, kNames[i])) return static_cast<Threshold>(i);
  }
  return std::nullopt;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

// Matches whole path segments: "server" covers "server" and "server::netsv", but neither "serverx"
// nor "server:x".
bool covers(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

std::expected<Filter, std::string> Filter::parse(std::string_view expression) {
  Filter filter;
  std::size_t start = 0;
  // The <= allows a last round at the very end, where the item is empty and skipped, as after
  // "warn,". The round after that has start past the end.
  while (start <= expression.size()) {
    std::size_t comma = expression.find(',', start);
    if (comma == std::string_view::npos) comma = expression.size();
    const std::string_view item = util::trim(expression.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;

    const auto fail = [&](std::string_view why) {
      return std::unexpected(fmt::format("invalid filter directive \"{}\": {}", item, why));
    };
    std::string_view target;
    std::string_view level_text = item;
    if (const std::size_t eq = item.find('='); eq != std::string_view::npos) {
      target = util::trim(item.substr(0, eq));
      level_text = util::trim(item.substr(eq + 1));
      // An empty target marks a bare level in Directive, so "=info" would otherwise quietly apply
      // to every target.
      if (target.empty()) return fail("the target is empty");
      if (!std::ranges::all_of(target, is_target_char)) {
        return fail("a target holds only letters, digits, '_' and ':'");
      }
    }
    const std::optional<Threshold> threshold = parse_level(level_text);
    if (!threshold) {
      return fail(fmt::format("unknown level \"{}\" (trace, debug, info, warn, error or off)", level_text));
    }
    filter.directives_.push_back({std::string(target), *threshold});
  }

  const bool has_bare = std::ranges::any_of(filter.directives_, [](const Directive& d) { return d.target.empty(); });
  // With a bare level every target matches something, so the bounds come from the directives
  // alone: "warn,server=debug" gives 1 and 3. Without one, unmatched targets get kUnmatched, which
  // has to count too: "server=info" gives 2 and 4.
  Threshold lowest = kOff, highest = 0;
  if (!has_bare) lowest = highest = kUnmatched;
  for (const Directive& d : filter.directives_) {
    lowest = std::min(lowest, d.threshold);
    highest = std::max(highest, d.threshold);
  }
  filter.lowest_ = lowest;
  filter.highest_ = highest;
  return filter;
}

Threshold Filter::threshold(std::string_view target) const {
  // All directives that cover a target are prefixes of it, so the longer one is the more specific,
  // and a bare level with length 0 yields to any other.
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // Later directives of the same specificity win.
    if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  return best != nullptr ? best->threshold : kUnmatched;
}

}  // namespace logging
