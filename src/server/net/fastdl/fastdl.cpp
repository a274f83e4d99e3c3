/*
 * Builds the list of files a client may download for the current map and mod, away from the
 * calling thread. start_list_thread is meant to be called repeatedly: it starts a detached thread
 * when the map changed or a refresh finds changed files, and each call also polls for a result.
 * Thread and state share only a one-slot channel, and closing it is the signal in both directions:
 * the starter closes it to abandon a build, the thread closes it when done. The state then holds a
 * pending, failed or finished build, and lookups read the finished one.
 */
#include "server/net/fastdl/fastdl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "assets/crc/crc.h"
#include "assets/vfs/game_folders.h"
#include "logging/log.h"
#include "net/manifest.h"
#include "platform/thread_name.h"
#include "util/ascii.h"

namespace server::fastdl {
namespace {

constexpr std::string_view kTarget = "server::fastdl";
constexpr std::string_view kNotBuilt = "the download list was not built; downloads stay unavailable until the next map";

struct Metadata {
  std::uint64_t size = 0;
  std::chrono::nanoseconds modified{};
};

// Reads size and modification time without opening the file. The time keeps its nanoseconds, so
// two writes within one second can still be told apart.
std::expected<Metadata, std::error_code> read_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  const auto modified = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return Metadata{static_cast<std::uint64_t>(info.st_size), modified};
}

// Gives the reason a file cannot join the list, or nothing if it fits. A file that exactly reaches
// a byte limit still fits. A refusal adds nothing to the total, so a smaller file later may still
// get in.
std::optional<std::string_view> limit_hit(const DownloadList& list, std::uint64_t size) {
  if (size > kMaxFileBytes) return kTooLarge;
  if (list.entries.size() >= kMaxFiles) return kListFull;
  if (list.total_bytes + size > kMaxListBytes) return kListTooLarge;
  return std::nullopt;
}

// The thread's whole world: its copies, the build and its end of the channel. A result nobody waits for
// any more is dropped; the channel closes when the thread ends, so that a build ending without a list is
// seen rather than waited for.
void run_build(Builder build, std::filesystem::path root, std::string mod_name, std::optional<std::string> map_name,
               std::shared_ptr<util::Channel<BuildResult>> channel) {
  platform::set_thread_name("download-list");
  // The build polls this between files. Once the starter has closed the channel, the build can
  // stop early, and the partial list it returns is dropped by the send.
  const AbandonCheck abandoned = [&channel] { return channel->is_closed(); };
  // An exception that left a thread's function would end the whole process, so each kind is caught
  // here and sent as an error text.
  try {
    channel->try_send(build(root, mod_name, map_name, abandoned));
  } catch (const std::exception& e) {
    channel->try_send(std::unexpected(std::string(e.what())));
  } catch (...) {
    channel->try_send(std::unexpected(std::string("unknown exception")));
  }
  channel->close();
}

// built_for is a doubly optional value: empty means nothing was ever started, while a present
// value without a name means a build for no map. A refresh rebuilds only a finished list; a
// pending or failed build stays until the map changes.
bool needs_build(const DownloadListState& state, const std::optional<std::string>& map_name, bool refresh) {
  if (!state.built_for || *state.built_for != map_name) return true;
  const auto* list = std::get_if<DownloadList>(&state.result);
  return refresh && list && is_stale(*list);
}

void collect(DownloadListState& state) {
  auto* pending = std::get_if<PendingBuild>(&state.result);
  if (!pending) return;
  // Closed is read before the value: the thread sends, then closes, so a channel found closed first holds
  // its value still. Read the other way round, a build that ended between the two reads was taken for one
  // that ended without a list, and its list was lost until the next map.
  const bool closed = pending->channel->is_closed();
  std::optional<BuildResult> arrived = pending->channel->try_recv();
  // Nothing sent and not closed means that the thread is still working; the next call looks again.
  if (!arrived && !closed) return;
  if (!arrived || !arrived->has_value()) {
    const std::string error = arrived ? arrived->error() : std::string("the build ended without a list");
    logging::error(kTarget, kNotBuilt, {{"error", error}});
    state.result = FailedBuild{};
    return;
  }
  DownloadList list = std::move(**arrived);
  // Notes are moved to the state, where they outlive this list and gather across builds.
  std::ranges::move(list.notes, std::back_inserter(state.notes));
  list.notes.clear();
  // This assignment destroys the PendingBuild that `pending` points to, so that pointer must not
  // be used afterwards.
  state.result = std::move(list);
}

}  // namespace

void start_list_thread(DownloadListState& state, const std::filesystem::path& root, std::string_view mod_name,
                       const std::optional<std::string>& map_name, bool refresh) {
  if (needs_build(state, map_name, refresh)) {
    // One slot is enough, as a build sends exactly one result, and the thread never has to wait
    // for a reader.
    auto channel = std::make_shared<util::Channel<BuildResult>>(1);
    Builder build = state.build ? state.build : Builder(&build_list);
    try {
      // The thread is detached and may outlive the caller, so it gets its own copies; mod_name
      // becomes a string because a view could dangle. If the thread cannot start, the lines below
      // are skipped, the earlier result and built_for stay, and a later call tries again.
      std::thread(run_build, std::move(build), root, std::string(mod_name), map_name, channel).detach();
      if (auto* old = std::get_if<PendingBuild>(&state.result)) old->channel->close();
      state.built_for = map_name;
      // Replaces even a finished list, so finished_list returns null from here until the new build
      // is collected.
      state.result = PendingBuild{std::move(channel)};
    } catch (const std::system_error& e) {
      logging::error(kTarget, "cannot start the download-list thread; downloads stay unavailable", {{"error", e.what()}});
    }
  }
  // Runs on every call, also when no build was started; this is how a finished list gets picked
  // up.
  collect(state);
}

// Null while a build is pending or has failed. The pointer is into the state and ends with the
// next result stored there.
const DownloadList* finished_list(const DownloadListState& state) { return std::get_if<DownloadList>(&state.result); }

// The requested name is only a key into the table and is never joined to a folder, so a request
// can reach just the paths that were recorded.
const std::filesystem::path* find_offered(const DownloadList& list, std::string_view name) {
  const auto it = list.paths.find(name);
  return it == list.paths.end() ? nullptr : &it->second;
}

// Adds the map's files first and the mod folder's after them, so the map's files take their places
// before the limits are reached. When abandoned it returns what it has so far.
DownloadList build_list(const std::filesystem::path& root, const std::string& mod_name,
                        const std::optional<std::string>& map_name, const AbandonCheck& abandoned) {
  DownloadList list;
  const auto gone = [&] { return abandoned && abandoned(); };
  std::optional<std::filesystem::path> mod_path;
  if (const auto relative = assets::vfs::mod_relative_dir(root, mod_name)) mod_path = root / *relative;

  if (map_name && assets::vfs::is_safe_name(*map_name)) {
    const std::string& map = *map_name;
    for (const std::string& zone : {map, map + "_load"}) {
      if (gone()) return list;
      const auto found = assets::vfs::find_fastfile(root, mod_name, zone);
      if (!found) continue;
      // The folder where the zone was found decides its offered name. For map mp_ruins the load
      // zone is "<mod>/mp_ruins_load.ff" in the mod folder and
      // "usermaps/mp_ruins/mp_ruins_load.ff" otherwise, under the map's name and not the zone's.
      const bool in_mod = mod_path && found->parent_path() == *mod_path;
      add_file(list, mod_name,
               in_mod ? fmt::format("{}/{}.ff", mod_name, zone) : fmt::format("usermaps/{}/{}.ff", map, zone), *found);
    }
    if (gone()) return list;
    if (const auto archive = assets::vfs::find_usermap_archive(root, map)) {
      add_file(list, mod_name, fmt::format("usermaps/{}/{}.zqd", map, map), *archive);
    }
  }

  if (!mod_path) return list;
  std::error_code error;
  std::filesystem::directory_iterator it(*mod_path, error);
  if (error) return list;
  std::vector<std::string> names;
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is seen only after it. The mod's files are then left out as a whole, while the map's files
  // stay.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (is_mod_file(name)) names.push_back(std::move(name));
  }
  if (error) return list;
  // Directory order is unspecified; sorting makes the list, and the choice of files when a limit
  // is hit, the same on each build.
  std::ranges::sort(names);
  for (const std::string& name : names) {
    if (gone()) return list;
    add_file(list, mod_name, fmt::format("{}/{}", mod_name, name), *mod_path / name);
  }
  return list;
}

void add_file(DownloadList& list, std::string_view mod_name, std::string_view name, const std::filesystem::path& path) {
  if (!net::manifest::describe_file(mod_name, name)) return;
  // The first file under a name wins. A map called "mod" in the mod folder, for example, gives the
  // same name here as mod.ff from the folder listing.
  if (list.paths.contains(name)) return;
  // Read before the checksum on purpose: if the file is written to while it is being summed, the
  // remembered time is the older one and is_stale notices the change.
  const auto metadata = read_metadata(path);
  if (!metadata) {
    logging::warn(kTarget, "download file not offered: unreadable", {{"file", name}, {"error", metadata.error().message()}});
    return;
  }
  if (const auto reason = limit_hit(list, metadata->size)) {
    list.notes.push_back(fmt::format("download: not offering {}: {}\n", name, *reason));
    return;
  }
  // The costly step, as it has to read the contents, so it comes after the checks that can refuse
  // the file more cheaply.
  const auto checksum = assets::crc::file_checksum(path);
  if (!checksum) {
    logging::warn(kTarget, "download file not offered: cannot read it", {{"file", name}, {"error", checksum.error().text()}});
    return;
  }
  list.total_bytes += checksum->size;
  list.entries.push_back(net::File{std::string(name), checksum->size, checksum->crc});
  list.paths.emplace(std::string(name), path);
  list.watched.push_back(WatchedFile{path, metadata->size, metadata->modified});
}

// A file that vanished or has no recorded time counts as changed. Only listed files are watched,
// so an empty list is never stale and a file newly put in the folder does not show up here.
bool is_stale(const DownloadList& list) {
  return std::ranges::any_of(list.watched, [](const WatchedFile& file) {
    const auto now = read_metadata(file.path);
    return !now || now->size != file.size || !file.modified || now->modified != *file.modified;
  });
}

// Case is ignored for the test only, and the name is listed as it is on disk. "Extra.ZQD" and
// "MOD.FF" pass, "mod2.ff" does not.
bool is_mod_file(std::string_view file_name) {
  const std::string lowered = util::to_lower(file_name);
  return (lowered.size() >= 4 && lowered.ends_with(".zqd")) || lowered == "mod.ff";
}

}  // namespace server::fastdl
