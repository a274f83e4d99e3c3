/*
 * Turns words of the equaliser commands into filter kinds and floats: a bad kind adds help lines
 * to the caller's list, a bad float quietly becomes 0.
 */
#include "client/sound/eq_args.h"

#include "util/decimal.h"
#include "util/utf8.h"

namespace sound {
namespace {

// In filter-kind order, as the help lists them.
constexpr std::string_view kEqTypeNames[] = {"lowpass", "highpass", "lowshelf", "highshelf", "bell"};

}  // namespace

std::optional<audio::FilterKind> parse_eq_type(std::string_view text, std::vector<std::string>& messages) {
  const audio::FilterKind kind = audio::filter::parse_kind(text);
  // Off stands for "no match" here, so it cannot be chosen by name.
  if (kind != audio::FilterKind::Off) return kind;
  messages.push_back("invalid eq type string '" + std::string(text) + "', it must be one of the following strings:");
  for (const std::string_view name : kEqTypeNames) messages.push_back("  " + std::string(name));
  return std::nullopt;
}

float float_arg(std::span<const std::string> args, std::size_t index) {
  // A missing argument becomes empty text, which then fails to parse like any other.
  const std::string_view arg = index < args.size() ? std::string_view(args[index]) : std::string_view{};
  return util::parse_float(util::trim_unicode(arg)).value_or(0.0f);
}

}  // namespace sound
