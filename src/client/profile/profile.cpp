/*
 * Manages profiles as folders that may exist under the config folder, the install folder or both,
 * with the config side searched first. Listing merges the two sides, and choosing, creating and
 * switching look names up in that merged list. Loading and switching both end in read_mpdata,
 * which gives the live stats and sets the baseline later saves compare against; switching saves
 * the old profile before the name changes. Creating, deleting and recording the active profile
 * touch the config side alone.
 */
#include "client/profile/profile.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

#include "client/profile/mpdata.h"
#include "logging/log.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/unicode/classes.h"
#include "util/unicode/lowercase.h"
#include "util/utf8.h"

namespace profile {
namespace {

constexpr std::string_view kLogTarget = "orvik::profile";
constexpr std::size_t kMaxNameCharacters = 31;
constexpr std::size_t kMaxActiveBytes = 64 * 1024;

// Lossy, so the text may differ from the real folder name; profile_dirs hands out the path beside
// it for opening.
std::string entry_name(const std::filesystem::directory_entry& entry) {
  return util::lossy_utf8(entry.path().filename().string());
}

// The directories of a profiles folder in enumeration order; an unreadable folder has none.
std::vector<std::pair<std::string, std::filesystem::path>> profile_dirs(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // The entry has its own error code, so one that cannot be examined is skipped and the walk
    // goes on.
    if (it->is_directory(type_ec)) out.emplace_back(entry_name(*it), it->path());
  }
  return out;
}

std::expected<void, std::string> write_plain(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return std::unexpected(fmt::format("{}: {}", file.string(), std::generic_category().message(errno)));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Taken before fclose, which can overwrite errno. The close is checked too, since buffered bytes
  // may reach the disk, and fail, only there.
  const int saved_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    return std::unexpected(fmt::format("{}: {}", file.string(), std::generic_category().message(written ? errno : saved_errno)));
  }
  return {};
}

std::expected<void, std::string> write_text(const std::filesystem::path& file, std::string_view text) {
  return write_plain(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, std::string> make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
  return {};
}

// Gives nullopt when the file cannot be read, which sends load_active to the next folder; an empty
// first line is a value and does not.
std::optional<std::string> read_active(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  auto bytes = platform::read_whole_file(*folder / "active.txt", kMaxActiveBytes);
  if (!bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

// The pointer refers into names, so it holds only while that list lives unchanged. Folds ASCII
// letters alone, unlike find_dir.
const std::string* find_listed(const std::vector<std::string>& names, std::string_view wanted) {
  const auto it = std::ranges::find_if(names, [&](const std::string& n) { return util::iequals(n, wanted); });
  return it == names.end() ? nullptr : &*it;
}

}  // namespace

// Turns typed or stored text into a folder name: trimmed, cut to 31 characters, with anything but
// letters, digits, space, hyphen, dot and underscore replaced by an underscore. For example "
// a/b:c " becomes "a_b_c", so a result cannot carry a path separator. Text with nothing left gives
// none.
std::optional<std::string> sanitize_name(std::string_view raw) {
  std::string repaired;
  const std::string_view text = util::trim_unicode(util::as_utf8(raw, repaired));
  std::string out;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size() && characters < kMaxNameCharacters; ++characters) {
    const auto ch = util::decode_one(text.substr(at));
    at += ch.length;
    const char32_t c = ch.code;
    const bool kept = util::is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_';
    util::append_utf8(out, kept ? c : U'_');
  }
  // Trimmed again because the cut at 31 characters can leave a space at the end.
  const std::string_view trimmed = util::trim_unicode(out);
  // Names of dots alone are refused: joined to a folder, ".." would mean its parent.
  if (trimmed.empty() || trimmed.find_first_not_of('.') == std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

std::vector<std::string> list(const Profile& profile) {
  std::vector<std::string> names;
  // Config comes first, so where both sides hold a name in different letter case, the config
  // spelling is listed.
  for (const auto* folder : {&profile.config_profiles, &profile.install_profiles}) {
    if (!*folder) continue;
    for (auto& [name, path] : profile_dirs(**folder)) {
      if (!find_listed(names, name)) names.push_back(std::move(name));
    }
  }
  // The active profile may have no folder yet, as after load_active took the fallback name.
  if (!profile.name.empty() && !find_listed(names, profile.name)) names.push_back(profile.name);
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& n : names) keyed.emplace_back(util::unicode_lower(n), std::move(n));
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [key, n] : keyed) names.push_back(std::move(n));
  if (!profile.ascending) std::ranges::reverse(names);
  // The cut follows the reversal, so a descending list keeps the names from the end of the
  // alphabet.
  if (names.size() > kMaxProfiles) names.resize(kMaxProfiles);
  return names;
}

std::optional<std::filesystem::path> find_dir(const std::optional<std::filesystem::path>& profiles, std::string_view name) {
  const auto clean = sanitize_name(name);
  if (!clean || !profiles) return std::nullopt;
  const std::string wanted = util::unicode_lower(*clean);
  for (const auto& [entry, path] : profile_dirs(*profiles)) {
    if (util::unicode_lower(entry) == wanted) return path;
  }
  return std::nullopt;
}

std::pair<Profile, MpdataStats> load_active(std::optional<std::filesystem::path> install_profiles,
                                            const std::optional<std::filesystem::path>& config_folder,
                                            std::string_view fallback, SealAccess seal) {
  Profile p;
  p.install_profiles = std::move(install_profiles);
  if (config_folder) p.config_profiles = *config_folder / "players" / "profiles";
  p.seal = std::move(seal);
  // Taken while p.name is still empty, so it holds just the folders found on disk.
  const auto names = list(p);
  std::optional<std::string> candidate;
  auto first_line = read_active(p.config_profiles);
  if (!first_line) first_line = read_active(p.install_profiles);
  if (first_line) candidate = sanitize_name(*first_line);
  const auto clean_fallback = sanitize_name(fallback);
  const std::string* chosen = candidate ? find_listed(names, *candidate) : nullptr;
  if (chosen) {
    p.name = *chosen;
  } else {
    if (candidate) logging::warn(kLogTarget, "active.txt names a profile that does not exist", {{"profile", *candidate}});
    // With no profiles at all the fallback name is used unlisted, without a folder. Otherwise it
    // must be listed, or the name stays empty and read_mpdata returns the defaults.
    if (names.empty()) {
      p.name = clean_fallback ? *clean_fallback : std::string("default");
    } else if (clean_fallback) {
      if (const auto* listed = find_listed(names, *clean_fallback)) p.name = *listed;
    }
  }
  // Runs before p is moved into the result, because it also fills p.saved_stats.
  auto live = read_mpdata(p);
  return {std::move(p), std::move(live)};
}

std::pair<Profile, MpdataStats> load_for_install(const std::filesystem::path& install_root,
                                                 const std::optional<std::filesystem::path>& config_folder,
                                                 std::string_view fallback, SealAccess seal) {
  return load_active(install_root / "players" / "profiles", config_folder, fallback, std::move(seal));
}

std::expected<std::string, CreateError> create(Profile& profile, std::string_view name) {
  const auto clean = sanitize_name(name);
  if (!clean) return std::unexpected(CreateError::Failed);
  const auto names = list(profile);
  // The list is cut at kMaxProfiles, so a full one reaches the limit exactly; TooMany then wins
  // over Exists.
  if (names.size() >= kMaxProfiles) return std::unexpected(CreateError::TooMany);
  if (find_listed(names, *clean)) return std::unexpected(CreateError::Exists);
  if (!profile.config_profiles) {
    logging::warn(kLogTarget, "no config folder: cannot create the profile", {{"profile", *clean}});
    return std::unexpected(CreateError::Failed);
  }
  const auto dir = *profile.config_profiles / *clean;
  std::error_code exists_ec;
  // Noted before make_dirs, so that the cleanup removes a folder made here but not one that was
  // there already.
  const bool existed = std::filesystem::exists(dir, exists_ec);
  auto made = make_dirs(dir);
  if (made) made = write_plain(dir / "mpdata", encode_mpdata(default_stats()));
  if (!made) {
    logging::error(kLogTarget, fmt::format("cannot create the profile: {}", made.error()),
                   {{"profile", *clean}, {"path", dir.string()}});
    // A folder left behind would answer the retry with Exists.
    if (!existed) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    return std::unexpected(CreateError::Failed);
  }
  logging::info(kLogTarget, "profile created", {{"profile", *clean}});
  return *clean;
}

bool delete_profile(Profile& profile, std::string_view name) {
  const auto clean = sanitize_name(name);
  if (!profile.config_profiles || !clean) return false;
  const auto dir = *profile.config_profiles / *clean;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return false;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    logging::warn(kLogTarget, fmt::format("cannot delete the profile: {}", ec.message()),
                  {{"profile", std::string(name)}, {"path", dir.string()}});
    return false;
  }
  logging::info(kLogTarget, "profile deleted", {{"profile", std::string(name)}});
  if (util::iequals(profile.name, name)) {
    // With an empty name write_mpdata answers NoTarget, so a later save does not bring the deleted
    // folder back.
    profile.name.clear();
    profile.saved_stats.clear();
  }
  return true;
}

std::optional<MpdataStats> switch_to(Profile& profile, const MpdataStats& live, std::string_view name) {
  const auto names = list(profile);
  const auto* listed = find_listed(names, name);
  if (!listed) {
    logging::warn(kLogTarget, "switch to a profile that does not exist", {{"profile", std::string(name)}});
    return std::nullopt;
  }
  // The old profile's unsaved stats would be lost if the switch went on after a failed save.
  if (auto saved = write_mpdata(profile, live); !saved) {
    logging::error(kLogTarget, fmt::format("cannot save the profile: {}", saved.error()), {{"profile", profile.name}});
    return std::nullopt;
  }
  logging::info(kLogTarget, "profile switch", {{"from", profile.name}, {"to", *listed}});
  // The name changes after the save, since write_mpdata picks the folder by it. NoTarget and
  // Unchanged are not errors, so a switch from an empty profile goes through.
  profile.name = *listed;
  if (profile.config_profiles) {
    auto recorded = make_dirs(*profile.config_profiles);
    if (recorded) recorded = write_text(*profile.config_profiles / "active.txt", profile.name);
    // The switch stands even if this fails, but the next load goes by what active.txt then holds.
    if (!recorded) {
      logging::warn(kLogTarget, fmt::format("cannot record the active profile: {}", recorded.error()),
                    {{"profile", profile.name}});
    }
  }
  return read_mpdata(profile);
}

ConfigPaths config_paths(const Profile& profile) {
  if (profile.name.empty()) return {};
  ConfigPaths paths;
  if (profile.config_profiles) paths.write = *profile.config_profiles / profile.name / "config_mp.cfg";
  std::error_code ec;
  // Reads the config side's file if it exists, else the install's, while the write path stays on
  // the config side either way.
  if (paths.write && std::filesystem::is_regular_file(*paths.write, ec)) {
    paths.read = paths.write;
  } else if (const auto dir = find_dir(profile.install_profiles, profile.name)) {
    const auto file = *dir / "config_mp.cfg";
    if (std::filesystem::is_regular_file(file, ec)) paths.read = file;
  }
  return paths;
}

std::string stats_path_text(const Profile& profile) {
  if (profile.name.empty() || !profile.config_profiles) return {};
  return (*profile.config_profiles / profile.name / "mpdata").string();
}

// Prepares the profile harness and makes it the active one. Existing stats are kept, while
// active.txt is rewritten on each successful call, after the stats, so it does not name a profile
// whose file could not be written.
std::expected<void, std::string> seed_harness(const std::filesystem::path& config_folder) {
  const auto profiles = config_folder / "players" / "profiles";
  const auto dir = profiles / "harness";
  if (auto made = make_dirs(dir); !made) return made;
  std::error_code ec;
  if (!std::filesystem::exists(dir / "mpdata", ec)) {
    auto stats = default_stats();
    const auto unlock = [&](std::size_t i) {
      if (stats[i] == 0) stats[i] = 1;
    };
    for (std::size_t i = 101; i <= 200; ++i) unlock(i);
    for (const std::size_t i : {210, 220, 230, 240, 257, 258, 260}) unlock(i);
    for (std::size_t i = 270; i <= 279; ++i) unlock(i);
    // Sets the low 16 bits and keeps higher ones: 0x301 becomes 0xFFFF. These indexes are word
    // stats, so the value fits; a byte stat would store 255.
    for (std::size_t i = 3000; i <= 3099; ++i) stats[i] |= 0xFFFF;
    stats[2301] = 1000000;
    if (auto written = write_plain(dir / "mpdata", encode_mpdata(stats)); !written) return written;
  }
  return write_text(profiles / "active.txt", "harness");
}

}  // namespace profile
