#include "client/hud/layout.h"

#include <algorithm>
#include <cmath>

#include "logging/log.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace hud::layout {
namespace {

constexpr std::string_view kTarget = "orvik::hud::layout";

std::optional<float> finite_float(std::string_view word) {
  const auto value = util::parse_float(word);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> dvar_number(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return std::nullopt;
  if (auto value = finite_float(util::trim_unicode(*text))) return value;
  static logging::dedup::DedupSite site;
  logging::warn(site, name, kTarget, "hud dvar is not a number, using its default", {{"cvar", name}});
  return std::nullopt;
}

std::array<float, 2> dvar_pair(const input::DvarTable& dvars, std::string_view name, std::array<float, 2> fallback) {
  std::array<float, 2> pair = fallback;
  if (const auto text = input::cvar::get(dvars, name)) {
    const auto words = util::split_white_space(*text);
    const auto first = words.size() >= 2 ? finite_float(words[0]) : std::nullopt;
    const auto second = words.size() >= 2 ? finite_float(words[1]) : std::nullopt;
    if (first && second) {
      pair = {*first, *second};
    } else {
      static logging::dedup::DedupSite site;
      logging::warn(site, name, kTarget, "hud dvar is not two numbers, using its default", {{"cvar", name}});
    }
  }
  for (float& value : pair) value = std::clamp(value, 0.0f, 640.0f);
  return pair;
}

}  // namespace hud::layout
