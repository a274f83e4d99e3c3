// The channel definitions of "soundaliases/channels.def": every alias plays on a channel, a named class of
// sounds with its own voice-stealing priority, 3-D flag, one-voice-per-entity rule and voice limit. A
// definition's position in the list is the channel's number (aliases carry it in flag bits 8 to 13).
// Client only.
//
//   std::vector<audio::ChannelDef> channels = audio::bank::parse_channels(text);
//
// A line reads: name, priority, 3d, unrestricted, nopause, max voices. Missing fields take their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

struct ChannelDef {
  std::string name;  // 1 to 64 bytes, case kept
  std::uint8_t priority = 0;
  bool spatial = false;
  bool restricted = true;
  bool pausable = true;  // kept; nothing acts on it
  std::uint8_t max_voices = 64;
  bool operator==(const ChannelDef&) const = default;
};

inline constexpr std::size_t kMaxChannels = 64;
inline constexpr std::size_t kMaxChannelNameBytes = 64;

namespace bank {

// Never fails: a line without a usable name is skipped, a bad number takes its default, and lines after
// the 64th definition are not read.
std::vector<ChannelDef> parse_channels(std::string_view text);

}  // namespace bank
}  // namespace audio
