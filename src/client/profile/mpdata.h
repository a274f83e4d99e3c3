// The stats file of a profile (mpdata): 4000 stats, of which 0 to 1999 are kept as single bytes, 2000 to
// 3497 as 32-bit values and the rest not at all. Files are read in the plain form ("ice0") and in the
// sealed form of stock profiles ("zqm0"); they are always written plain, into the config folder, so the
// install's copy is never changed. Nothing here stops the client: an unreadable file gives the defaults.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "client/profile/profile.h"

namespace profile {

inline constexpr std::size_t kStatCount = 4000;
inline constexpr std::size_t kByteStats = 2000;
inline constexpr std::size_t kStoredStats = 3498;

std::vector<std::uint8_t> encode_mpdata(const MpdataStats& stats);
// The stats of the given file bytes (already in the plain layout, size checked by the caller).
MpdataStats decode_mpdata(std::span<const std::uint8_t> plain);
MpdataStats default_stats();

// Reads the active profile's stats and mirrors them into `saved_stats`.
MpdataStats read_mpdata(Profile& profile);

enum class WriteOutcome { Written, Unchanged, NoTarget };
// Written, or Unchanged (the stats equal `saved_stats`), or NoTarget (no profile or no config folder), or
// the input/output error's text.
std::expected<WriteOutcome, std::string> write_mpdata(Profile& profile, const MpdataStats& stats);

}  // namespace profile
