#include "assets/vfs/search_path.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "assets/vfs/detail/text.h"
#include "logging/log.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/string_hash.h"

namespace assets::vfs {
namespace fs = std::filesystem;

// Loose folders are listed only where the lower-case spelling of a component is missing, and each such
// listing is kept: a lookup of a mixed-case file then costs one hash probe instead of a folder scan.
// Files appear while the game runs (downloads, saved configs), so a name the listing lacks sends the
// lookup back to the folder: it is listed again when its modification time says it changed.
struct FolderListings {
  struct Listing {
    // Lower-cased entry name to the on-disk names that fold to it, in listing order.
    util::StringMap<std::vector<std::string>> names;
    timespec changed{};    // the folder's modification time, taken before it was read
    bool settled = false;  // read long enough after that change that the same time means no change since
  };
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> folders;
};

Vfs::Vfs() : listings(std::make_unique<FolderListings>()) {}
Vfs::~Vfs() = default;
Vfs::Vfs(Vfs&&) noexcept = default;
Vfs& Vfs::operator=(Vfs&&) noexcept = default;

namespace {

constexpr std::string_view kTarget = "assets::vfs";
constexpr std::size_t kMaxArchivesPerFolder = 1024;
// A loose file is read whole, as an archive entry is, and an entry cannot be larger than this.
constexpr std::size_t kMaxLooseFile = std::numeric_limits<std::uint32_t>::max();

IoError from_error_code(const std::error_code& ec) { return IoError::from_errno(ec.value()); }

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

struct Candidate {
  std::string name;  // the file name as text
  fs::path path;
  std::optional<Language> language;
};

// Archives of one folder are searched in the order of these names: upper-cased so that '_' sorts
// after the letters, with the "localized_" prefix of a localized archive ignored.
std::string sort_name(const Candidate& c) {
  std::string_view name = c.name;
  if (c.language && util::istarts_with(name, "localized_")) name.remove_prefix(10);
  std::string out(name);
  for (char& ch : out) {
    if (ch == ':' || ch == '\\') {
      ch = '/';
    } else {
      ch = util::to_upper(ch);
    }
  }
  return out;
}

class Builder {
 public:
  explicit Builder(fs::path root) : root_(std::move(root)) {}

  std::expected<void, IoError> mount_dir(const std::string& dir) {
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
      auto scanned = scan_archives(dir, dir + "/" + std::string(kLanguages[i]), static_cast<Language>(i));
      if (!scanned) return std::unexpected(scanned.error());
    }
    return scan_archives(dir, dir, std::nullopt);
  }

  Vfs finish(Language language) && {
    Vfs vfs;
    vfs.language = language;
    vfs.mounts.reserve(ordinary_.size() + localized_.size());
    std::move(ordinary_.rbegin(), ordinary_.rend(), std::back_inserter(vfs.mounts));
    std::move(localized_.rbegin(), localized_.rend(), std::back_inserter(vfs.mounts));
    return vfs;
  }

 private:
  std::vector<VfsMount>& list_for(const std::optional<Language>& language) { return language ? localized_ : ordinary_; }

  std::expected<void, IoError> scan_archives(const std::string& dir, const std::string& relative,
                                             std::optional<Language> language) {
    const fs::path folder = root_ / relative;
    if (!is_folder(folder)) return {};
    list_for(language).push_back(VfsMount{language, folder, nullptr});
    const bool is_main = !language && util::iequals(dir, "main");

    std::vector<Candidate> candidates;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(from_error_code(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return std::unexpected(from_error_code(ec));
      std::string name = file_name_text(it->path());
      if (name.empty()) continue;
      const std::string lower = util::to_lower(name);
      if (lower.size() < 4 || !lower.ends_with(".zqd")) continue;
      Candidate candidate{std::move(name), it->path(), language};
      if (lower.size() >= 10 && lower.starts_with("localized_")) {
        if (!language) {
          const std::string_view rest = std::string_view(lower).substr(10);
          candidate.language = language_number(rest.substr(0, rest.find('_')));
          if (!candidate.language) {
            logging::warn(kTarget, "invalid localized zqd name, skipped", {{"zqd", candidate.name}});
            continue;
          }
        }
      } else if (is_main && !lower.starts_with("zq_") && !lower.starts_with("jvexax_") &&
                 !lower.starts_with("xbase_")) {
        continue;
      }
      candidates.push_back(std::move(candidate));
    }
    if (ec) return std::unexpected(from_error_code(ec));

    if (candidates.size() > kMaxArchivesPerFolder) {
      std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return util::to_lower(a.name) < util::to_lower(b.name);
      });
      candidates.resize(kMaxArchivesPerFolder);
    }
    if (is_main && candidates.empty()) {
      logging::error(kTarget, "no zqd files found in main");
      return std::unexpected(IoError{IoErrorKind::NotFound, "No ZQD files found in /main", 0});
    }

    struct Keyed {
      bool has_no_language;
      Language language;
      std::string sort_name;
      Candidate* candidate;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(candidates.size());
    for (Candidate& c : candidates) keyed.push_back({!c.language, c.language.value_or(0), sort_name(c), &c});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return std::tie(a.has_no_language, a.language, a.sort_name) <
             std::tie(b.has_no_language, b.language, b.sort_name);
    });

    for (const Keyed& k : keyed) {
      auto archive = zqd::open_path(k.candidate->path);
      if (!archive) {
        // The archive's error does not name the archive, and only the scan knows which one failed.
        logging::error(kTarget, "cannot open zqd", {{"zqd", k.candidate->path}, {"error", archive.error().text()}});
        return std::unexpected(archive.error());
      }
      list_for(k.candidate->language)
          .push_back(
              VfsMount{k.candidate->language, k.candidate->path, std::make_unique<ZqdArchive>(std::move(*archive))});
    }
    return {};
  }

  fs::path root_;
  std::vector<VfsMount> ordinary_;
  std::vector<VfsMount> localized_;
};

using Listing = FolderListings::Listing;

// File systems stamp times in steps as coarse as two seconds: a folder changed within that step of its
// listing may change again without its time moving.
constexpr std::int64_t kTimeStepNs = 2'000'000'000;

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::shared_ptr<const Listing> read_listing(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return nullptr;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return nullptr;
  auto listing = std::make_shared<Listing>();
  listing->changed = st.st_mtim;
  listing->settled = nanoseconds(now) - nanoseconds(st.st_mtim) > kTimeStepNs;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    listing->names[util::to_lower(name)].push_back(std::move(name));
  }
  return listing;
}

// The kept listing, or a first one.
std::shared_ptr<const Listing> folder_listing(FolderListings& cache, const fs::path& folder) {
  {
    const std::lock_guard lock(cache.mutex);
    if (const auto it = cache.folders.find(folder.native()); it != cache.folders.end()) return it->second;
  }
  auto listing = read_listing(folder);
  if (!listing) return nullptr;
  const std::lock_guard lock(cache.mutex);
  return cache.folders.try_emplace(folder.native(), std::move(listing)).first->second;
}

// After a miss in `kept`: a new listing when the folder may have changed since, else nothing.
std::shared_ptr<const Listing> newer_listing(FolderListings& cache, const fs::path& folder, const Listing& kept) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return nullptr;
  if (kept.settled && nanoseconds(st.st_mtim) == nanoseconds(kept.changed)) return nullptr;
  auto listing = read_listing(folder);
  if (!listing) return nullptr;
  const std::lock_guard lock(cache.mutex);
  cache.folders.insert_or_assign(folder.native(), listing);
  return listing;
}

std::optional<fs::path> resolve_nocase(FolderListings& cache, const fs::path& folder,
                                       std::span<const std::string_view> components) {
  if (components.empty()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder;
    return std::nullopt;
  }
  const std::string_view component = components.front();
  const auto rest = components.subspan(1);
  fs::path exact = folder / component;
  struct stat st {};
  const bool exact_exists = ::stat(exact.c_str(), &st) == 0;
  if (exact_exists) {
    if (auto hit = resolve_nocase(cache, exact, rest)) return hit;
  }
  auto listing = folder_listing(cache, folder);
  if (!listing) return std::nullopt;
  auto it = listing->names.find(component);
  if (it == listing->names.end()) {
    listing = newer_listing(cache, folder, *listing);
    if (!listing) return std::nullopt;
    it = listing->names.find(component);
    if (it == listing->names.end()) return std::nullopt;
  }
  for (const std::string& name : it->second) {
    if (exact_exists && name == component) continue;  // tried above
    if (auto hit = resolve_nocase(cache, folder / name, rest)) return hit;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Vfs, IoError> open(const fs::path& root, Language language, std::string_view fs_game,
                                 std::string_view map) {
  if (!is_valid_dir_name(fs_game)) {
    return std::unexpected(IoError{IoErrorKind::InvalidInput, fmt::format("invalid fs_game '{}'", fs_game), 0});
  }
  Builder builder(root);
  for (const char* dir : {"players", "main_shared", "main"}) {
    if (auto mounted = builder.mount_dir(dir); !mounted) return std::unexpected(mounted.error());
  }
  if (is_safe_name(map)) {
    if (auto mounted = builder.mount_dir("usermaps/" + std::string(map)); !mounted) {
      return std::unexpected(mounted.error());
    }
  }
  if (!fs_game.empty()) {
    const auto relative = mod_relative_dir(root, fs_game);
    if (!relative) {
      return std::unexpected(
          IoError{IoErrorKind::NotFound, fmt::format("fs_game '{}': no such mod folder", fs_game), 0});
    }
    if (auto mounted = builder.mount_dir(*relative); !mounted) return std::unexpected(mounted.error());
  }
  return std::move(builder).finish(language);
}

std::expected<Vfs, IoError> open_base(const fs::path& root, Language language) { return open(root, language, "", ""); }

std::optional<VfsLocation> find(const Vfs& vfs, std::string_view game_path) {
  const std::string key = fold_game_path(game_path);
  if (key.starts_with('/') || key.find(':') != std::string::npos) return std::nullopt;
  std::vector<std::string_view> components;
  for (std::size_t at = 0; at <= key.size();) {
    const std::size_t next = std::min(key.find('/', at), key.size());
    const std::string_view piece = std::string_view(key).substr(at, next - at);
    if (piece == "..") return std::nullopt;
    if (!piece.empty()) components.push_back(piece);
    at = next + 1;
  }
  for (std::size_t i = 0; i < vfs.mounts.size(); ++i) {
    const VfsMount& mount = vfs.mounts[i];
    if (mount.language && *mount.language != vfs.language) continue;
    if (mount.archive) {
      if (const ZqdEntry* entry = zqd::find_normalised(*mount.archive, key)) {
        return VfsLocation{i, ZqdEntryRef{mount.archive.get(), entry}};
      }
    } else if (auto file = resolve_nocase(*vfs.listings, mount.path, components)) {
      return VfsLocation{i, LooseFile{std::move(*file)}};
    }
  }
  return std::nullopt;
}

std::optional<VfsLocation> locate(const Vfs& vfs, std::string_view game_path) { return find(vfs, game_path); }

// The read errors name neither the entry nor the file, and only the location knows which one failed.
std::expected<std::vector<std::uint8_t>, IoError> read_location(const VfsLocation& location) {
  if (const auto* ref = std::get_if<ZqdEntryRef>(&location.place)) {
    auto bytes = zqd::read_entry(*ref->archive, *ref->entry);
    if (!bytes) {
      logging::warn(kTarget, "cannot read zqd entry", {{"file", ref->entry->name}, {"error", bytes.error().text()}});
    }
    return bytes;
  }
  const fs::path& path = std::get<LooseFile>(location.place).path;
  auto bytes = platform::read_whole_file(path, kMaxLooseFile);
  if (!bytes) {
    IoError error = from_error_code(bytes.error());
    logging::warn(kTarget, "cannot read file", {{"file", path}, {"error", error.text()}});
    return std::unexpected(std::move(error));
  }
  return std::move(*bytes);
}

std::expected<std::optional<std::vector<std::uint8_t>>, IoError> read_file(const Vfs& vfs, std::string_view game_path) {
  const auto location = find(vfs, game_path);
  if (!location) return std::optional<std::vector<std::uint8_t>>{};
  auto bytes = read_location(*location);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional(std::move(*bytes));
}

}  // namespace assets::vfs
