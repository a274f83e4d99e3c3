/*
 * Matches channel names against wildcard patterns and turns the channel commands into mask changes
 * and reply lines. The command handler either lists names or passes each argument to
 * set_channel_visibility, which tests the whole name table with wildcard_match. The caller owns
 * the mask, and a channel's bit number is its index in that table, so reordering the table changes
 * what a mask means.
 */
#include "logging/channels.h"

#include "util/ascii.h"

namespace logging {
namespace {

constexpr std::string_view kNoChange = "No channels added or hidden";

bool chars_match(char pattern, char name, WildcardCase letter_case, WildcardQuestion question) {
  if (pattern == '?' && question == WildcardQuestion::AnyOne) return true;
  return letter_case == WildcardCase::Exact ? pattern == name : util::to_lower(pattern) == util::to_lower(name);
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name, WildcardCase letter_case,
                    WildcardQuestion question) {
  // Backtracking to the last star only: the same answer as trying every tail after every star, without the
  // exponential cost a pattern full of stars would have.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && chars_match(pattern[p], name[n], letter_case, question)) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and tries the rest of the pattern again. For
      // "s*t" against "script" resume climbs from 1 to 5, where t matches and the star has covered
      // "crip".
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Whatever pattern is left after trailing stars needs a character the name no longer has: "*?"
  // against "" stops at p = 1 of 2 and fails.
  return p == pattern.size();
}

std::vector<std::string> set_channel_visibility(ChannelMask& mask, std::string_view pattern, bool show) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kChannelNames.size(); ++i) {
    const std::string_view name = kChannelNames[i];
    if (!wildcard_match(pattern, name)) continue;
    const ChannelMask bit = ChannelMask{1} << i;
    if (i == 0) {
      // dontfilter cannot be shown; hiding it flips its bit whatever its state.
      if (!show) {
        mask ^= bit;
        lines.push_back("Hiding channel: " + std::string(name));
      }
      continue;
    }
    // A channel already in the wanted state gets no line, so it does not count as a change.
    if (((mask & bit) != 0) == show) continue;
    mask = show ? (mask | bit) : (mask & ~bit);
    lines.push_back((show ? "Adding channel: " : "Hiding channel: ") + std::string(name));
  }
  if (lines.empty()) lines.emplace_back(kNoChange);
  return lines;
}

ChannelMask show_all_channels() {
  ChannelMask mask = 0;
  for (std::size_t i = 1; i < kChannelNames.size(); ++i) mask |= ChannelMask{1} << i;
  return mask;
}

std::optional<std::vector<std::string>> con_visiblechannellist(ChannelMask& mask, std::string_view command,
                                                               std::span<const std::string> args) {
  const std::string lowered = util::to_lower(command);
  std::vector<std::string> lines;
  if (lowered == "con_visiblechannellist" || lowered == "con_channellist") {
    const bool visible_only = lowered == "con_visiblechannellist";
    for (std::size_t i = 1; i < kChannelNames.size(); ++i) {
      if (!visible_only || (mask & (ChannelMask{1} << i)) != 0) lines.emplace_back(kChannelNames[i]);
    }
    // The list is empty when every channel is hidden, which still differs from nullopt: the
    // command was recognised.
    return lines;
  }
  if (lowered != "con_showchannel" && lowered != "con_hidechannel") return std::nullopt;
  if (args.empty()) {
    lines.push_back("USAGE: " + std::string(command) + " <channel>");
    lines.emplace_back("<channel> may include wildcards */?");
    return lines;
  }
  const bool show = lowered == "con_showchannel";
  // Patterns work on the same mask in turn, so hiding "GFX" and then "gfx" gives one hiding line
  // and one no-change line.
  for (const std::string& pattern : args) {
    auto more = set_channel_visibility(mask, pattern, show);
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return lines;
}

}  // namespace logging
