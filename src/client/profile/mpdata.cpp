/*
 * Packs a profile's stats into a fixed-size byte image, unpacks them again, and moves that image
 * to and from disk. A read looks for the file, opens the seal if it carries one, compares the
 * checksum and decodes; where the file cannot be used, it falls back to built-in defaults.
 * Whatever a read returns is also stored in saved_stats, and a write compares against that copy to
 * skip the disk, so a profile is read before it is written.
 */
#include "client/profile/mpdata.h"

#include <cstring>
#include <fmt/format.h>
#include <system_error>

#include "assets/crc/crc.h"
#include "logging/log.h"
#include "platform/whole_file.h"
#include "util/bytes.h"
#include "util/check.h"

namespace profile {
namespace {

constexpr std::size_t kFileSize = mpdata_crypt::kFileSize;
constexpr std::size_t kChecksumAt = 284;
constexpr std::size_t kBytesAt = 288;
// The 2000 byte stats fill 288 to 2287, so the words start right behind them; 1498 words of 4
// bytes end at 8280.
constexpr std::size_t kWordsAt = 2288;
constexpr std::string_view kLogTarget = "orvik::profile";
constexpr std::string_view kDamaged = "the file is damaged or not an mpdata file";
constexpr std::string_view kNoKey =
    "it is encrypted with the CD key, which was not found (the registry on Windows, the Wine prefix in WINEPREFIX "
    "elsewhere; a Steam install has no key there, so its stock profile cannot be read)";
constexpr std::string_view kBadSeal = "it is encrypted and its hash does not match (tampered, or made with another CD key)";

void store_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Covers the stat bytes from 288 on, so neither the tag nor the checksum field itself enters the
// sum.
std::uint32_t checksum(std::span<const std::uint8_t> file) { return assets::crc::crc32(file.subspan(kBytesAt)); }

std::optional<std::vector<std::uint8_t>> read_from(const std::optional<std::filesystem::path>& profiles,
                                                   std::string_view name) {
  const auto dir = find_dir(profiles, name);
  if (!dir) return std::nullopt;
  // One byte past the size is enough to tell a longer file from a good one.
  auto bytes = platform::read_whole_file(*dir / "mpdata", kFileSize + 1);
  if (!bytes) {
    // An oversized file comes back as a buffer of the wrong size, which read_mpdata reports as
    // damaged; nullopt would make it look missing.
    if (bytes.error() == std::errc::file_too_large) return std::vector<std::uint8_t>(kFileSize + 1, 0);
    return std::nullopt;
  }
  return std::move(*bytes);
}

}  // namespace

std::vector<std::uint8_t> encode_mpdata(const MpdataStats& stats) {
  std::vector<std::uint8_t> file(kFileSize, 0);
  std::memcpy(file.data(), "ice0", 4);
  // A shorter list leaves the remaining stats zero; entries from 3498 on are dropped.
  const std::size_t count = std::min(stats.size(), kStoredStats);
  for (std::size_t i = 0; i < count; ++i) {
    if (i < kByteStats) {
      // Keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
      file[kBytesAt + i] = static_cast<std::uint8_t>(stats[i]);
    } else {
      store_le(file.data() + kWordsAt + 4 * (i - kByteStats), static_cast<std::uint32_t>(stats[i]));
    }
  }
  // Comes last, as the sum is taken over the bytes filled in above.
  store_le(file.data() + kChecksumAt, checksum(file));
  return file;
}

MpdataStats decode_mpdata(std::span<const std::uint8_t> plain) {
  ORVIK_CHECK(plain.size() == kFileSize, "decode_mpdata needs a whole stats file");
  MpdataStats stats(kStatCount, 0);
  for (std::size_t i = 0; i < kByteStats; ++i) stats[i] = plain[kBytesAt + i];
  for (std::size_t i = kByteStats; i < kStoredStats; ++i) {
    // The cast restores the sign of a word, so -7 survives, while a byte stat reads back as 0 to
    // 255.
    stats[i] = static_cast<std::int32_t>(util::load_le<std::uint32_t>(plain.data() + kWordsAt + 4 * (i - kByteStats)));
  }
  return stats;
}

MpdataStats default_stats() {
  MpdataStats s(kStatCount, 0);
  for (const int i : {101, 102, 103, 154, 156, 160, 161, 162, 167, 176, 184, 186, 190}) s[i] = 1;
  const struct { int first; std::int32_t values[8]; } rows[] = {
      {201, {25, 5, 0, 0, 191, 160, 154, 103}}, {211, {10, 0, 2, 3, 184, 156, 162, 101}},
      {221, {81, 0, 2, 0, 176, 167, 161, 103}}, {231, {71, 0, 0, 0, 186, 156, 154, 102}},
      {241, {61, 0, 0, 3, 176, 160, 161, 101}},
  };
  for (const auto& row : rows) {
    // A row covers eight stats in sequence: in the first, k = 4 puts 191 in stat 205.
    for (int k = 0; k < 8; ++k) s[row.first + k] = row.values[k];
  }
  s[299] = 10;
  s[3000] = s[3002] = 9;
  for (const int i : {3010, 3011, 3061, 3071, 3080, 3081}) s[i] = 0x301;
  s[3020] = s[3025] = 0x321;
  return s;
}

MpdataStats read_mpdata(Profile& profile) {
  if (profile.name.empty()) {
    profile.saved_stats = default_stats();
    return profile.saved_stats;
  }
  auto bytes = read_from(profile.config_profiles, profile.name);
  // A config copy that was read but is damaged does not fall through to the install's copy.
  if (!bytes) bytes = read_from(profile.install_profiles, profile.name);
  MpdataStats result;
  if (!bytes) {
    logging::debug(kLogTarget, "no mpdata file: default stats", {{"profile", profile.name}});
    result = default_stats();
  } else {
    const bool sealed = bytes->size() >= 4 && std::memcmp(bytes->data(), "zqm0", 4) == 0;
    // The key is asked for before anything else is tested, and dropped as soon as the seal is opened.
    std::optional<mpdata_crypt::KeyMaterial> key;
    if (sealed && profile.seal.query_key) key = profile.seal.query_key();
    std::optional<std::string_view> reason;
    std::optional<std::vector<std::uint8_t>> opened;
    // The size is tested first, so the tag comparison runs on a full-size buffer.
    if (bytes->size() != kFileSize || (!sealed && std::memcmp(bytes->data(), "ice0", 4) != 0)) {
      reason = kDamaged;
    } else if (sealed && !key) {
      reason = kNoKey;
    } else if (sealed) {
      opened = mpdata_crypt::open_seal(*bytes, *key, profile.seal.constants);
      if (!opened) reason = kBadSeal;
    }
    if (key) key->fill(0);
    if (reason) {
      logging::warn(kLogTarget, fmt::format("cannot read its stats ({}); starting fresh", *reason),
                    {{"profile", profile.name}});
      result = default_stats();
    } else {
      const std::span<const std::uint8_t> plain = opened ? *opened : *bytes;
      if (util::load_le<std::uint32_t>(plain.data() + kChecksumAt) != checksum(plain)) {
        logging::warn(kLogTarget, "the stats checksum does not match; using the stats anyway", {{"profile", profile.name}});
      }
      result = decode_mpdata(plain);
    }
  }
  // Defaults become the baseline too, so an unreadable file is not overwritten until a stat
  // changes.
  profile.saved_stats = result;
  return result;
}

std::expected<WriteOutcome, std::string> write_mpdata(Profile& profile, const MpdataStats& stats) {
  if (profile.name.empty()) return WriteOutcome::NoTarget;
  // Tested before the config folder, so equal stats give Unchanged even where nothing could be
  // written.
  if (stats == profile.saved_stats) return WriteOutcome::Unchanged;
  if (!profile.config_profiles) return WriteOutcome::NoTarget;
  const auto dir = *profile.config_profiles / profile.name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
  const auto file = encode_mpdata(stats);
  if (auto written = platform::replace_file(
          dir / "mpdata", std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
      !written) {
    return std::unexpected(written.error());
  }
  // Moves on success only: after a failed write the stats still differ, and the next call tries
  // again.
  profile.saved_stats = stats;
  return WriteOutcome::Written;
}

}  // namespace profile
