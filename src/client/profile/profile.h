// Player profiles: named folders holding a stats file (mpdata) and the profile's config_mp.cfg. Two
// profiles folders are known: the install's players/profiles, whose stock profiles are only read, and the
// config folder's players/profiles, where profiles are created, written and deleted. active.txt names the
// active profile. Everything runs on the client's main thread.
//
//   auto [prof, live] = profile::load_for_install(install_root, config_dir, "default");
//   if (auto next = profile::switch_to(prof, live, "Alpha")) live = std::move(*next);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/mpdata_crypt/seal.h"

namespace profile {

using MpdataStats = std::vector<std::int32_t>;

// How a sealed stats file is opened: the key query (none set, or answering none, leaves sealed files
// unread) and the format's constants. Both are settings; nothing is built in.
struct SealAccess {
  std::function<std::optional<mpdata_crypt::KeyMaterial>()> query_key;
  mpdata_crypt::SealConstants constants;
};

struct Profile {
  std::string name;  // the active profile's folder name as listed; empty when none is active
  MpdataStats saved_stats;
  std::optional<std::filesystem::path> install_profiles;
  std::optional<std::filesystem::path> config_profiles;
  bool ascending = true;
  SealAccess seal;
};

inline constexpr std::size_t kMaxProfiles = 64;

// The name rule for names from outside; none when the result is not a valid name.
std::optional<std::string> sanitize_name(std::string_view name);

std::vector<std::string> list(const Profile& profile);
std::optional<std::filesystem::path> find_dir(const std::optional<std::filesystem::path>& profiles, std::string_view name);

std::pair<Profile, MpdataStats> load_active(std::optional<std::filesystem::path> install_profiles,
                                            const std::optional<std::filesystem::path>& config_folder,
                                            std::string_view fallback, SealAccess seal = {});
std::pair<Profile, MpdataStats> load_for_install(const std::filesystem::path& install_root,
                                                 const std::optional<std::filesystem::path>& config_folder,
                                                 std::string_view fallback, SealAccess seal = {});

enum class CreateError { TooMany = 0, Exists = 1, Failed = 2 };
std::expected<std::string, CreateError> create(Profile& profile, std::string_view name);
bool delete_profile(Profile& profile, std::string_view name);
std::optional<MpdataStats> switch_to(Profile& profile, const MpdataStats& live, std::string_view name);

struct ConfigPaths {
  std::optional<std::filesystem::path> read;
  std::optional<std::filesystem::path> write;
};
ConfigPaths config_paths(const Profile& profile);
std::string stats_path_text(const Profile& profile);

// The fixed profile of the run-and-check driver, in the given config folder.
std::expected<void, std::string> seed_harness(const std::filesystem::path& config_folder);

}  // namespace profile
