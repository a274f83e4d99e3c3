/*
 * Brings the files a server lists into the install, each checked by size and CRC-32. download
 * binds a socket and leaves the rest to fast_download, which gets the list, selects what differs,
 * checks the total and the disk, and only then transfers file by file: walk_to prepares the
 * folders, http_fetch goes first when there is a web address, in_game_fetch second. An HTTP body
 * passes through a PartSink into a ".part" file that is renamed once it proves to be the listed
 * one. Progress, status and the cancel flag are shared with the caller's thread. A job that fails
 * midway keeps the files already in place, and the next run skips them as matching.
 */
#include "client/download/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "assets/crc/crc.h"
#include "assets/vfs/game_folders.h"
#include "client/download/http.h"
#include "logging/log.h"
#include "net/manifest.h"
#include "platform/descriptor.h"

namespace client::download {
namespace {

std::string errno_text(int code) { return std::error_code(code, std::system_category()).message(); }

// One helper serves every result type here whose error is a string, because std::unexpected
// converts to the std::expected being returned whatever its value type is.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Whether the map's fastfile is found somewhere other than its user-map folder (the mod or the language's
// zone folder), where the server's user-map copy must not shadow it.
bool is_installed_outside_usermaps(const std::filesystem::path& install, std::string_view game, std::string_view map) {
  const auto found = assets::vfs::find_fastfile(install, game, map);
  if (!found) return false;
  const auto usermap = assets::vfs::usermap_dir(install, map);
  // A fastfile found while the map has no user-map folder counts as outside. Otherwise the parent
  // folders are compared as paths, without asking the disk.
  return !usermap || found->parent_path() != *usermap;
}

// The HTTP answer's way into the part file: sized and summed as it arrives, created only once the answer
// is known to be the listed file's length.
class PartSink final : public BodySink {
 public:
  // Opens nothing yet: the part file is made in begin, so a request that gets no answer leaves the
  // folder as it was.
  PartSink(const FetchItem& item, net::download::Progress& progress)
      : item_(item), part_(part_path(item.destination.path())), progress_(progress) {}

  std::expected<void, std::string> begin(std::optional<std::uint64_t> content_length) override {
    // An answer that states no length passes here and is judged by block and is_listed_file
    // instead. The test stands before the removal and the open, so a refused answer creates no
    // file.
    if (content_length && *content_length != item_.file.size) return fail(std::string(kNotListed));
    std::error_code ignored;
    // O_EXCL below would fail on a part file left by an earlier run. The removal's own error can
    // be ignored, since the open reports whatever is still in the way.
    std::filesystem::remove(part_, ignored);
    // Exclusive and not through a link: whatever appears at the name between the removal and here is refused.
    fd_ = platform::Fd(::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_) return fail(fmt::format("{}: {}", part_.string(), errno_text(errno)));
    return {};
  }

  std::expected<void, std::string> block(std::span<const std::uint8_t> bytes) override {
    // Counted before the write, so the block that goes over the listed size is not stored: with 10
    // bytes listed and 8 received, a block of 3 makes 11 and is refused while the file still holds
    // 8.
    total_ += bytes.size();
    if (total_ > item_.file.size) return fail(std::string(kSentMore));
    // The sum so far goes in as the start value, so the result does not depend on how the body was
    // cut into blocks.
    crc_ = assets::crc::crc32(bytes, crc_);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto written = platform::write_all(fd_.get(), text, platform::Sink::File); !written) {
      return fail(written.error().message());
    }
    // Published after the write, so the loading screen does not count bytes that failed to be
    // stored.
    progress_.stored.store(total_);
    return {};
  }

  // A body that ends early is noticed only here, as block refuses only what is too long. The test
  // of fd_ matters for a listed size and CRC of 0: the counters start at 0 and would match even if
  // no file had been created.
  bool is_listed_file() const { return fd_ && total_ == item_.file.size && crc_ == item_.file.crc; }

  void discard() {
    // Read before the reset, which empties fd_. If the exclusive open failed, whatever holds the
    // name was not made by this sink and is left alone.
    const bool created = static_cast<bool>(fd_);
    fd_.reset();
    std::error_code ignored;
    if (created) std::filesystem::remove(part_, ignored);
  }

  std::expected<void, std::string> finish() {
    // The descriptor is closed before the file takes its final name. The rename replaces an older
    // copy in one step, so a reader sees either the old file or the whole new one. When it fails,
    // the part file stays behind.
    fd_.reset();
    std::error_code renamed;
    std::filesystem::rename(part_, item_.destination.path(), renamed);
    if (renamed) return fail(renamed.message());
    return {};
  }

 private:
  // The item and the progress are held by reference and must outlive the sink; http_fetch keeps
  // the sink on its own stack for that one call.
  const FetchItem& item_;
  std::filesystem::path part_;
  net::download::Progress& progress_;
  platform::Fd fd_;
  std::uint64_t total_ = 0;
  std::uint32_t crc_ = 0;
};

DownloadResult in_game_fetch(net::Transport& socket, const net::Address& server, const FetchItem& item,
                             net::download::Progress& progress, const std::atomic<bool>& cancel,
                             const Services& services) {
  std::error_code ignored;
  // Clears what an HTTP attempt leaves when its rename fails, as well as the leftovers of an
  // earlier run.
  std::filesystem::remove(part_path(item.destination.path()), ignored);
  const auto mismatch = [&] { return fail(fmt::format("{} does not match the server's copy", item.file.name)); };
  auto fetched = net::download::fetch_file(socket, server, item.file, item.destination, progress, cancel,
                                           *services.clock);
  if (!fetched) {
    // Only this error is reworded, so that the player reads the file's name; all others are passed
    // on as they came.
    if (fetched.error() == net::download::kChecksumMismatch) return mismatch();
    return fail(std::move(fetched.error()));
  }
  const std::filesystem::path& path = item.destination.path();
  // The finished file is read back from the disk, by the same test that select_files uses to
  // decide whether a copy can be kept.
  if (!file_matches(path, item.file.size, item.file.crc)) {
    std::error_code removed;
    // A copy that failed the check must not stay under the real name. If it cannot be removed,
    // that is logged, but the result is the mismatch either way.
    std::filesystem::remove(path, removed);
    if (removed) {
      logging::warn(kTarget, fmt::format("cannot remove the mismatched download: {}", removed.message()),
                    {{"path", path}});
    }
    return mismatch();
  }
  return {};
}

}  // namespace

DownloadJob make_job(std::filesystem::path install_folder, std::string game, std::string map, net::Address server,
                     std::string server_text) {
  // The shared parts are made once here. Copies of the job point to the same progress, status,
  // cancel flag and channel, which is how the caller's handle stays connected to the worker. The
  // empty services keep the defaults: the system clock, the real disks and the system resolver.
  return DownloadJob{.install_folder = std::move(install_folder),
                     .game = std::move(game),
                     .map = std::move(map),
                     .server = server,
                     .server_text = std::move(server_text),
                     .progress = std::make_shared<net::download::Progress>(),
                     .status = std::make_shared<StatusLine>(),
                     .cancel = std::make_shared<std::atomic<bool>>(false),
                     .result = std::make_shared<ResultChannel>(1),
                     .services = {}};
}

void download(const DownloadJob& job) {
  const logging::Span span("download", {{"server", logging::Display{job.server_text}},
                                        {"map", job.map},
                                        {"game", job.game}});
  logging::info(kTarget, "download start");
  DownloadResult result;
  // Port 0 lets the system choose a free port. The socket lives only as long as this if statement,
  // so it is gone before the outcome is logged and sent.
  if (auto socket = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, 0)); !socket) {
    result = fail(socket.error().message());
  } else {
    result = fast_download(*socket, job.server, job.install_folder, job.game, job.map, *job.progress, *job.cancel,
                           *job.status, job.services);
  }
  // Success is tested before the cancel flag, so a cancel that comes after the last file does not
  // change the outcome. With the flag set, any failure is logged as a cancel and not as an error.
  if (result) {
    logging::info(kTarget, "download done");
  } else if (job.cancel->load()) {
    logging::info(kTarget, "download cancelled");
  } else {
    logging::error(kTarget, fmt::format("download failed: {}", result.error()));
  }
  // Has to come after the logging, because the move takes away the error text that the log line
  // reads.
  if (!job.result->send(std::move(result))) logging::debug(kTarget, "download result dropped: nobody is waiting");
}

DownloadResult fast_download(net::Transport& socket, const net::Address& server,
                             const std::filesystem::path& install_folder, std::string_view game, std::string_view map,
                             net::download::Progress& progress, const std::atomic<bool>& cancel, StatusLine& status,
                             const Services& services) {
  auto list = net::manifest::fetch_file_list(socket, server, cancel, *services.clock);
  if (!list) {
    // Only this exact text means that the server offers no downloads. The job then still succeeds
    // unless something is known to be missing; any other error ends it.
    if (list.error() != kDownloadsOff) return fail(std::move(list.error()));
    if (auto missing = missing_content(install_folder, game, map)) {
      return fail(fmt::format("You do not have {}, and this server does not allow downloads", *missing));
    }
    return {};
  }
  // An address that is not valid becomes the empty string, which the loop below treats like no
  // address at all.
  const std::string www = net::download::is_valid_url(list->www) ? list->www : std::string();

  // Selection, total and disk check only read, so a job refused by any of them has not changed the
  // install.
  const std::vector<FetchItem> items = select_files(install_folder, game, map, list->files);
  const auto total = total_size(items);
  if (!total) return fail(std::move(total.error()));
  if (auto room = check_disk_space(install_folder, *total, services.disks()); !room) return room;

  for (std::size_t i = 0; i < items.size(); ++i) {
    const FetchItem& item = items[i];
    status.set(fmt::format("Downloading {} ({} of {})", item.file.name, i + 1, items.size()));
    // Stored goes down before total changes. After a file of 100 bytes, a reader between the two
    // lines sees 0 of 100; in the other order it could see 100 of 10.
    progress.stored.store(0);
    progress.total.store(item.file.size);

    // Done again for each file, as the folders can change during the earlier transfers. It must
    // precede both kinds of transfer, which write into the parent folder it creates.
    if (auto walked = walk_to(install_folder, item.local_path); !walked) return walked;
    std::error_code ignored;
    // Copies that match were left out by select_files, so whatever stands here differs from the
    // listed file. This only tells of it; the transfer does the replacing.
    if (std::filesystem::exists(std::filesystem::symlink_status(item.destination.path(), ignored))) {
      logging::warn(kTarget, "download: replacing a file that differs from the server's copy",
                    {{"dest", item.destination.path()}});
    }
    if (!www.empty()) {
      auto fetched = http_fetch(item, www, server, progress, cancel, services);
      // No second check is needed: http_fetch succeeds only for a body with the listed size and
      // sum.
      if (fetched) continue;
      // Without this test a cancel would look like a web failure, and the job would go on to ask
      // the game server.
      if (cancel.load()) return fetched;
      logging::warn(kTarget, fmt::format("fast download failed ({}); asking the server", fetched.error()),
                    {{"file", item.file.name}});
      // Both transfers report to the same counter, so the bytes of the failed attempt have to be
      // taken back.
      progress.stored.store(0);
    }
    if (auto fetched = in_game_fetch(socket, server, item, progress, cancel, services); !fetched) return fetched;
  }
  return {};
}

std::optional<std::string> missing_content(const std::filesystem::path& install_folder, std::string_view game,
                                           std::string_view map) {
  // The mod is judged before the map, so an install that lacks both is told about the mod.
  if (!game.empty() && !assets::vfs::mod_exists(install_folder, game)) return fmt::format("the mod {}", game);
  if (net::download::is_valid_name(map) && !assets::vfs::find_fastfile(install_folder, game, map) &&
      assets::vfs::language_zone_dir(install_folder)) {
    return fmt::format("the map {}", map);
  }
  return std::nullopt;
}

bool file_matches(const std::filesystem::path& path, std::uint64_t size, std::uint32_t crc) {
  const auto sum = assets::crc::file_checksum(path);
  // The test of sum comes first, so a file that cannot be read does not pass for one listed with
  // size 0 and CRC 0.
  return sum && sum->size == size && sum->crc == crc;
}

std::filesystem::path part_path(const std::filesystem::path& path) {
  std::filesystem::path part = path;
  // += extends the file name where /= would add a component. The part file therefore lies in the
  // destination's own folder, which keeps the later rename within one folder.
  part += ".part";
  return part;
}

std::vector<FetchItem> select_files(const std::filesystem::path& install_folder, std::string_view game,
                                    std::string_view map, std::span<const net::File> files) {
  const bool is_elsewhere = is_installed_outside_usermaps(install_folder, game, map);
  // The closing slash keeps names apart: for the map mp_a, "usermaps/mp_ab/x.ff" does not start
  // with "usermaps/mp_a/".
  const std::string own_folder = fmt::format("usermaps/{}/", map);
  std::vector<FetchItem> items;
  for (const net::File& file : files) {
    auto destination = net::download::Destination::under(install_folder, game, file.name);
    if (!destination) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "refused", kTarget, "download: file name refused", {{"file", file.name}});
      continue;
    }
    // Taken from the accepted destination and not from the listed name, so the tests below judge
    // the path that would really be written.
    std::string local = destination->path().lexically_relative(install_folder).generic_string();
    // Paths outside usermaps/, such as a mod's files, pass this line whatever the map is.
    if (local.starts_with("usermaps/") && (!local.starts_with(own_folder) || is_elsewhere)) continue;
    // Comes last because it reads the whole file, while the tests above look only at names.
    if (file_matches(destination->path(), file.size, file.crc)) continue;
    // The destination is moved from here, so nothing after this line may use it.
    items.push_back(FetchItem{file, std::move(local), std::move(*destination)});
  }
  return items;
}

std::expected<std::uint64_t, std::string> total_size(std::span<const FetchItem> items) {
  std::uint64_t total = 0;
  for (const FetchItem& item : items) {
    // Each size is held to the list's limits, but the sum is checked step by step all the same.
    if (item.file.size > kMaxTotalBytes - total) return fail(std::string(kTooLarge));
    total += item.file.size;
  }
  return total;
}

std::expected<void, std::string> check_disk_space(const std::filesystem::path& install_folder, std::uint64_t total,
                                                  std::span<const Disk> disks) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(install_folder, error);
  if (error) return {};
  const auto disk = disk_of(canonical, disks);
  // fast_download passes a total that total_size has capped at 2^31, so adding the spare cannot
  // overflow. The error text gives the total without the spare, in units of a million bytes.
  if (!disk || disk->free_bytes >= total + kSpareDiskBytes) return {};
  return fail(fmt::format("There is not enough room on the disk for the server's files ({:.0f} MB needed, {:.0f} MB free)",
                          static_cast<double>(total) / 1e6, static_cast<double>(disk->free_bytes) / 1e6));
}

std::expected<void, std::string> walk_to(const std::filesystem::path& install_folder, std::string_view local_path) {
  // Each level is opened relative to the one above it, so a link swapped in after a check is not followed.
  platform::Fd level(::open(install_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!level) return fail(fmt::format("{}: {}", install_folder.string(), errno_text(errno)));
  // Only for the messages; the system calls use level and part. The install folder itself may be
  // reached through a link, as the refusal applies to the levels below it.
  std::filesystem::path so_far = install_folder;
  std::string_view rest = local_path;
  // "usermaps/mp_a/mp_a.ff" takes three rounds: "usermaps" and "mp_a" are checked, created if
  // missing and entered, while "mp_a.ff" is only checked. An empty path does nothing.
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    so_far /= part;
    const bool is_last = rest.empty();
    const auto is_link = [&] { return fail(fmt::format("{} is a link; not writing through it", so_far.string())); };
    const auto failed = [&](int code) { return fail(fmt::format("{}: {}", so_far.string(), errno_text(code))); };

    struct stat info {};
    // Without following, a link is seen as a link even when its target does not exist. A last part
    // that is missing is fine, since the transfer creates it.
    if (::fstatat(level.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode)) return is_link();
    } else if (errno != ENOENT) {
      // EEXIST means that something took the name after the fstatat; the openat below decides
      // whether it can be entered.
      return failed(errno);
    } else if (!is_last && ::mkdirat(level.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
      return failed(errno);
    }
    if (is_last) break;
    // The answer of fstatat may be out of date by now, so the open refuses links itself. It also
    // refuses a plain file where a folder is needed.
    platform::Fd next(::openat(level.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno == ELOOP ? is_link() : failed(errno);
    level = std::move(next);
  }
  return {};
}

DownloadResult http_fetch(const FetchItem& item, std::string_view www, const net::Address& server,
                          net::download::Progress& progress, const std::atomic<bool>& cancel,
                          const Services& services) {
  PartSink sink(item, progress);
  const HttpRequest request{.url = net::download::join_url(www, item.file.name),
                            .resolver = PublicOnly{server, services.resolver},
                            .time_limit = http_time_limit(item.file.size),
                            .connect_limit = kConnectLimit,
                            .cancel = &cancel};
  // Covers refused answers, broken transfers and cancels alike; discard removes the part file if
  // the sink got as far as creating it.
  if (auto got = http_get(request, sink); !got) {
    sink.discard();
    return got;
  }
  // A transfer can end well and still have brought a short body or other bytes of the right
  // length.
  if (!sink.is_listed_file()) {
    sink.discard();
    return fail(std::string(kNotListed));
  }
  // A failed rename is returned with the complete part file still there; in_game_fetch removes it
  // when fast_download falls back.
  return sink.finish();
}

}  // namespace client::download
