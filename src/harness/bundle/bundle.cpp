/*
 * Packs a run directory into a zip with its texts scrubbed, shrinks it to a byte cap by leaving
 * out optional files, and reads such a bundle back into reports and logs. For writing, `write`
 * lists the files and `write_zip` appends their entries in order while a `DeflatePool` compresses
 * ahead on worker threads. The sizes from that first zip price the optional files, which are then
 * left out and the zip rewritten until it fits; only a finished work file is renamed to the
 * bundle's name. For reading, `read_archive` takes manifest.json and summary.json first and then
 * the logs line by line, charging them to one shared budget.
 */
#include "harness/bundle/bundle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "assets/vfs/zqd.h"
#include "devctrl/protocol.h"
#include "harness/bundle/zip_writer.h"
#include "logging/log.h"
#include "platform/thread.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/channel.h"
#include "util/check.h"
#include "util/utf8.h"

namespace harness::bundle {
namespace {

constexpr std::string_view kTarget = "harness::bundle";
constexpr std::string_view kDroppedName = "DROPPED.txt";
constexpr std::string_view kDroppedHead = "Left out to keep the bundle under the size cap:\n";
// The fixed parts of a zip's local file header and of its central directory record. The entry's
// name follows in both, which is why `entry_cost` counts it twice.
constexpr std::uint64_t kLocalFixed = 30;
constexpr std::uint64_t kCentralFixed = 46;
// Slack that `write` adds to its estimate before comparing it with the cap, so that a small error
// in the estimate does not cost another full rewrite.
constexpr std::uint64_t kMargin = 65'536;
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct OptionalKind {
  std::uint8_t kind;
  std::string_view extension;
};
// `kind` is also the rank for leaving files out: lower kinds go first, and kind 1 marks images,
// which `drop_order` treats specially. A file that matches no row is never left out.
constexpr OptionalKind kOptional[] = {
    {0, "mp4"}, {0, "mkv"}, {0, "webm"}, {0, "ivf"}, {0, "obu"}, {0, "avi"},
    {1, "png"}, {1, "jpg"}, {1, "jpeg"}, {1, "bmp"},
    {2, "trace.json"},
    {3, "csv"},
};
constexpr std::string_view kTextExtensions[] = {"md", "json", "log", "csv", "txt", "cfg"};

// Compares against `kMax - b`, which cannot wrap, because `a + b` might already have wrapped by
// the time it was tested.
std::uint64_t sum_saturated(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::string io_text(const std::filesystem::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", path.string(), error.message());
}

// True when the last path component is the extension itself or ends in a dot and the extension,
// with case significant. For "trace.json", both "stages/a/trace.json" and "x.trace.json" match,
// but "mytrace.json" does not, because the character before the match is 'y'. The size test keeps
// that index from going below zero.
bool has_extension(std::string_view name, std::string_view extension) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last == extension) return true;
  return name.size() > extension.size() && name.ends_with(extension) && name[name.size() - extension.size() - 1] == '.';
}

// A name without a dot gives an empty string, which is in no table, so `deflate_file` streams such
// a file unchanged.
std::string folded_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return util::to_lower(name.substr(dot + 1));
}

// Only a view: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The JSON text with each string value (not a key) scrubbed where it stands; nothing else changes.
std::string scrub_json_values(std::string_view text, const Scrubber& scrubber) {
  // Relies on the text being valid JSON, which `bundled_text` checks first; the scan itself only
  // tells strings from everything else.
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '"') {
      out += text[at++];
      continue;
    }
    // A backslash skips the character after it, so an escaped quote does not end the string. That
    // step can carry `end` past the text, and the clamp below brings it back.
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    end = std::min(end, text.size() - 1);
    // The raw text between the quotes, escapes included: the scrubber sees `\n` as two characters,
    // and keys go out byte for byte.
    const std::string_view inner = text.substr(at + 1, end - at - 1);
    // A string is a key when the next character after whitespace is a colon. In `{"user" : "bob"}`
    // the scan after "user" reaches ':', so it is copied, while after "bob" it reaches '}', so it
    // is scrubbed.
    std::size_t next = end + 1;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\n' || text[next] == '\r' || text[next] == '\t')) ++next;
    const bool is_key = next < text.size() && text[next] == ':';
    out += '"';
    out += is_key ? std::string(inner) : scrub::scrub_text(scrubber, inner);
    out += '"';
    at = end + 1;
  }
  return out;
}

// Reads with no size limit, so the whole file is in memory at once, even for a text that
// `bundled_text` then cuts.
util::Result<std::vector<std::uint8_t>> whole(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, std::numeric_limits<std::size_t>::max());
  if (!bytes) return util::fail(io_text(path, bytes.error()));
  return std::move(*bytes);
}

util::Result<void> deflate_stream(Deflater& deflater, const std::filesystem::path& path, std::vector<std::uint8_t>& buffer,
                                  const Deflater::Sink& sink) {
  // O_NOFOLLOW makes the open fail if the file was replaced by a symbolic link after
  // `collect_files` listed it, so the link's target does not end up in the bundle.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return util::fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because `close` may overwrite errno.
      const int error = errno;
      ::close(fd);
      return util::fail(fmt::format("{}: {}", path.string(), std::strerror(error)));
    }
    if (n == 0) break;
    if (auto done = deflater.add({buffer.data(), static_cast<std::size_t>(n)}, sink); !done) {
      ::close(fd);
      return done;
    }
  }
  ::close(fd);
  return {};
}

// The file as the bundle stores it, through `deflater` (started): texts cut and scrubbed, crash dumps
// scrubbed in place, anything else streamed as it is.
util::Result<void> deflate_file(Deflater& deflater, const BundleFile& file, const Scrubber& scrubber,
                                std::vector<std::uint8_t>& buffer, const Deflater::Sink& sink) {
  const std::string extension = folded_extension(file.entry_name);
  if (std::ranges::find(kTextExtensions, extension) != std::end(kTextExtensions)) {
    auto bytes = whole(file.path);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string text =
        bundled_text(file.entry_name, {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, scrubber);
    if (auto added = deflater.add(bytes_of(text), sink); !added) return added;
  } else if (extension == "dmp") {
    auto bytes = whole(file.path);
    if (!bytes) return std::unexpected(bytes.error());
    // Works on a span, so bytes can change but the length cannot, and offsets inside the dump
    // still hold.
    scrub::scrub_bytes(scrubber, std::as_writable_bytes(std::span(*bytes)));
    if (auto added = deflater.add(*bytes, sink); !added) return added;
  } else if (auto added = deflate_stream(deflater, file.path, buffer, sink); !added) {
    return added;
  }
  return deflater.finish(sink);
}

// What `zip.end` needs besides the deflated bytes. A worker fills it from its deflater after the
// stream is finished.
struct Deflated {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Deflates the files on a few worker threads while the zip is written in order. Each entry is still one
// stream of its own, made as a single thread makes it, so the zip's bytes do not depend on the threads.
// A worker hands its entry's deflated bytes over in chunks through the entry's own queue, which holds up
// to 12 MiB: entries of screenshot and log sizes are deflated wholly ahead of the writer, while a larger
// file holds its worker once its queue is full, so memory stays under workers × 12 MiB whatever the files.
class DeflatePool {
 public:
  DeflatePool(std::span<const BundleFile> files, const Scrubber& scrubber) : files_(files), scrubber_(scrubber) {
    // The slots are complete before a thread starts and the vector never changes afterwards, so
    // workers and the writer index it without a lock. `files` and `scrubber` are only referred to
    // and must outlive the pool.
    slots_.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) slots_.push_back(std::make_unique<Slot>());
    // At most four workers, and no more than there are files; an empty list starts none.
    const std::size_t count = std::min<std::size_t>(files.size(), kMaxWorkers);
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      workers_.emplace_back(fmt::format("bundle deflate {}", i + 1), [this](std::stop_token stop) { work(stop); });
    }
  }
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;
  // Joins the workers when the pool is left early. After an explicit `stop_and_join` this finds no
  // joinable worker and does nothing more.
  ~DeflatePool() { (void)stop_and_join(); }

  // The entry's next chunk, waiting for it; none once the entry is complete or has failed.
  std::optional<std::vector<std::uint8_t>> next_chunk(std::size_t entry) { return slots_[entry]->chunks.recv(); }
  // Gives a written chunk's buffer back for a worker to refill. When `spare_` takes no more, the
  // buffer is simply freed.
  void recycle(std::vector<std::uint8_t> chunk) { (void)spare_.try_send(std::move(chunk)); }
  // Once next_chunk has given none.
  const util::Result<Deflated>& outcome(std::size_t entry) const { return slots_[entry]->outcome; }

  // The report of a worker that failed, if one did.
  std::expected<void, std::string> stop_and_join() {
    // Both steps are needed: the stop request keeps workers from taking another entry, and closing
    // the queues releases a worker that is waiting to send into a full one. With the request
    // alone, the join could wait forever.
    for (auto& worker : workers_) worker.request_stop();
    for (auto& slot : slots_) slot->chunks.close();
    std::expected<void, std::string> joined;
    for (auto& worker : workers_) {
      if (!worker.joinable()) continue;
      // Keeps only the first report but still joins the remaining workers, as they use this
      // object's members.
      if (auto done = worker.join(); !done && joined) joined = std::unexpected(std::move(done.error()));
    }
    return joined;
  }

 private:
  static constexpr std::size_t kMaxWorkers = 4;
  static constexpr std::size_t kDepth = 48;

  struct Slot {
    util::Channel<std::vector<std::uint8_t>> chunks{kDepth};
    // Starts as a failure, so an entry that no worker finished reads as an error and not as an
    // empty file. The worker writes it before the queue closes and the writer reads it after the
    // queue has ended; that order is what keeps the two threads apart.
    util::Result<Deflated> outcome = util::fail("the bundle's deflate worker stopped");
  };

  // Closing the slot however the entry ends, so that the writer never waits on a worker that has gone.
  struct SlotCloser {
    Slot& slot;
    ~SlotCloser() { slot.chunks.close(); }
  };

  void work(const std::stop_token& stop) {
    Deflater deflater;
    std::vector<std::uint8_t> buffer(kChunk);
    std::vector<std::uint8_t> chunk;
    while (!stop.stop_requested()) {
      // Entries are claimed in index order, the order in which the writer wants them. So the entry
      // it waits for has been claimed before any later one, and workers held up on full queues of
      // later entries cannot leave the writer waiting for an entry nobody has begun.
      const std::size_t entry = next_.fetch_add(1);
      if (entry >= files_.size()) return;
      Slot& slot = *slots_[entry];
      // Declared before the work starts, so it is destroyed at the end of the iteration, after
      // `slot.outcome` is set.
      const SlotCloser closer{slot};
      // Sends the filled chunk and goes on with a recycled buffer if there is one. A refused send
      // means the queue was closed by `stop_and_join`; the error then travels back through the
      // sink and ends the entry.
      const auto hand_over = [&]() -> util::Result<void> {
        if (chunk.empty()) return {};
        if (!slot.chunks.send(std::move(chunk))) return util::fail("the bundle's writer stopped");
        chunk = spare_.try_recv().value_or(std::vector<std::uint8_t>{});
        chunk.clear();
        return {};
      };
      const Deflater::Sink sink = [&](std::span<const std::uint8_t> bytes) -> util::Result<void> {
        if (chunk.capacity() < kDeflatedChunk) chunk.reserve(kDeflatedChunk);
        // Sends before the chunk would outgrow its reserved size, so pieces no larger than
        // `kDeflatedChunk` never make the buffer reallocate.
        if (chunk.size() + bytes.size() > kDeflatedChunk) {
          if (auto done = hand_over(); !done) return done;
          chunk.reserve(kDeflatedChunk);
        }
        chunk.insert(chunk.end(), bytes.begin(), bytes.end());
        return {};
      };
      util::Result<void> done = deflater.start();
      if (done) done = deflate_file(deflater, files_[entry], scrubber_, buffer, sink);
      // Sends the last, partly filled chunk. Without it the entry would lose its tail while still
      // reporting success.
      if (done) done = hand_over();
      // After a failure the chunk may still hold bytes of this entry, which must not become the
      // start of the next one.
      chunk.clear();
      slot.outcome = done ? util::Result<Deflated>(Deflated{.crc = deflater.crc(), .size = deflater.size()})
                          : std::unexpected(std::move(done.error()));
    }
  }

  std::span<const BundleFile> files_;
  // Shared by the workers, which scrub at the same time, so its use must not change it.
  const Scrubber& scrubber_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<std::size_t> next_{0};
  // Room for 4 × (48 + 2) = 200 buffers: what the queues of four busy workers hold, and two more
  // for each.
  util::Channel<std::vector<std::uint8_t>> spare_{kMaxWorkers * (kDepth + 2)};
  // Declared last, so the threads start after the members they use exist and are destroyed before
  // them.
  std::vector<platform::Thread> workers_;
};

// Moves the finished work file to the bundle's name, or to "-2", "-3", … when a bundle has that name.
util::Result<std::filesystem::path> settle(const std::filesystem::path& work, const std::filesystem::path& wanted) {
  // RENAME_NOREPLACE makes the check for an existing name and the move a single step, so two
  // writers cannot overwrite each other's bundle. For "run.zip" the names tried are "run.zip",
  // "run-2.zip", "run-3.zip" and so on.
  const std::string stem = wanted.stem().string();
  const std::string extension = wanted.extension().string();
  for (unsigned attempt = 1;; ++attempt) {
    std::filesystem::path target = wanted;
    if (attempt > 1) target.replace_filename(fmt::format("{}-{}{}", stem, attempt, extension));
    if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    // Only a taken name is worth another try; any other error ends the search at once, as does the
    // 10,000th taken name.
    if (errno != EEXIST || attempt == 10'000) {
      return util::fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
    }
  }
}

// The work file sits beside the bundle, so the final rename stays within one directory, and the
// process id keeps two processes from sharing it. For "out/run.zip" and process 812 it is
// "out/run.812.zip.partial".
std::filesystem::path work_path(const std::filesystem::path& bundle_path) {
  std::filesystem::path work = bundle_path;
  work.replace_filename(fmt::format("{}.{}.zip.partial", bundle_path.stem().string(), ::getpid()));
  return work;
}

}  // namespace

std::string bundled_text(std::string_view entry_name, std::string_view bytes, const Scrubber& scrubber) {
  std::string kept;
  // Keeps `kTextKeep` bytes from each end with a line between them. The count in that line is the
  // size less `kTextLimit`, which equals the bytes removed only while `kTextLimit` is twice
  // `kTextKeep`. `bytes` then views `kept`, which must not change any more.
  if (bytes.size() > kTextLimit) {
    kept.reserve(kTextLimit + 64);
    kept.append(bytes.substr(0, kTextKeep));
    kept += fmt::format(kCutLine, bytes.size() - kTextLimit);
    kept.append(bytes.substr(bytes.size() - kTextKeep));
    bytes = kept;
  }
  std::string repaired;
  // Comes after the cut, because a cut can split a multi-byte character. `text` views either the
  // input or `repaired`, so both must stay alive until the return.
  const std::string_view text = util::is_valid_utf8(bytes) ? bytes : std::string_view(repaired = util::lossy_utf8(bytes));
  // JSON that is no longer valid, as after a cut in the middle, is scrubbed as plain text instead.
  if (folded_extension(entry_name) == "json" && nlohmann::json::accept(text)) {
    std::string scrubbed = scrub_json_values(text, scrubber);
    // A replacement may itself break the JSON, for instance by bringing in a quote; the plain
    // scrub of the whole text is the fallback then.
    if (nlohmann::json::accept(scrubbed)) return scrubbed;
  }
  return scrub::scrub_text(scrubber, text);
}

util::Result<void> collect_files(const std::filesystem::path& folder, const std::filesystem::path& base,
                                 std::vector<BundleFile>& files) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return util::fail(io_text(folder, error));
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : listing) entries.push_back(entry);
  // A directory listing has no defined order; sorting gives the same entry order for the same
  // tree.
  std::ranges::sort(entries, {}, [](const auto& entry) { return entry.path().filename().string(); });
  for (const auto& entry : entries) {
    // Looks at the entry itself, not at what a link points to, so the walk can neither leave the
    // folder through a link nor go round in a loop.
    const auto status = entry.symlink_status(error);
    // An entry whose status cannot be read is passed over, while a folder that cannot be listed
    // fails the whole collection.
    if (error) continue;
    if (std::filesystem::is_symlink(status)) {
      logging::warn(kTarget, fmt::format("bundle skips link {}", entry.path().string()));
      continue;
    }
    if (std::filesystem::is_directory(status)) {
      if (auto done = collect_files(entry.path(), base, files); !done) return done;
      continue;
    }
    // Leaves out sockets, devices and pipes; opening a pipe for reading could block a worker.
    if (!std::filesystem::is_regular_file(status)) continue;
    const std::filesystem::path relative = entry.path().lexically_relative(base);
    // The relative path is empty when the two paths cannot be related, and the full path then
    // names the entry. With base "/runs/7", the file "/runs/7/stages/a/x.png" becomes
    // "stages/a/x.png".
    const std::filesystem::path& shown = relative.empty() ? entry.path() : relative;
    std::string name;
    for (const auto& part : shown) {
      if (!name.empty()) name += '/';
      name += part.string();
    }
    files.push_back({std::move(name), entry.path()});
  }
  return {};
}

namespace {

util::Result<ZipWritten> write_opened_zip(ZipWriter& zip, std::span<const BundleFile> files,
                                          std::span<const std::string> left_out, const Scrubber& scrubber) {
  ZipWritten written;
  DeflatePool pool(files, scrubber);
  const auto write_entries = [&]() -> util::Result<void> {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (auto begun = zip.begin(files[i].entry_name); !begun) return begun;
      // The queue ends in the same way for a complete entry and for a failed one, so the outcome
      // has to be checked before the entry is closed.
      while (auto chunk = pool.next_chunk(i)) {
        if (auto added = zip.add_deflated(*chunk); !added) return added;
        pool.recycle(std::move(*chunk));
      }
      const util::Result<Deflated>& deflated = pool.outcome(i);
      if (!deflated) return std::unexpected(deflated.error());
      auto compressed = zip.end(deflated->crc, deflated->size);
      if (!compressed) return std::unexpected(compressed.error());
      written.compressed.emplace_back(files[i].entry_name, *compressed);
    }
    return {};
  };
  // The result is held back until the workers are joined, so that a worker's panic report comes
  // before an ordinary write error.
  const util::Result<void> entries = write_entries();
  // A worker's broken invariant is this thread's: it would otherwise show only as a failed entry.
  if (auto joined = pool.stop_and_join(); !joined) util::panic(joined.error());
  if (!entries) return std::unexpected(entries.error());
  // Written last and on this thread, without the pool. The list goes in unscrubbed, one entry name
  // to a line.
  if (!left_out.empty()) {
    std::string dropped(kDroppedHead);
    for (const std::string& name : left_out) dropped += name + "\n";
    if (auto begun = zip.begin(kDroppedName); !begun) return std::unexpected(begun.error());
    if (auto added = zip.add(bytes_of(dropped)); !added) return std::unexpected(added.error());
    auto compressed = zip.end();
    if (!compressed) return std::unexpected(compressed.error());
    written.compressed.emplace_back(std::string(kDroppedName), *compressed);
  }
  auto bytes = zip.finish();
  if (!bytes) return std::unexpected(bytes.error());
  written.bytes = *bytes;
  return written;
}

}  // namespace

util::Result<ZipWritten> write_zip(std::span<const BundleFile> files, std::span<const std::string> left_out,
                                   const Scrubber& scrubber, const std::filesystem::path& path) {
  ZipWriter zip;
  // Returns before the cleanup below: when the open fails, a file at that path is not this call's
  // to remove.
  if (auto opened = zip.open(path); !opened) return std::unexpected(opened.error());
  // A zip that could not be finished is no bundle: the file this call made goes, whatever stopped it.
  auto written = write_opened_zip(zip, files, left_out, scrubber);
  if (!written) remove_partial(path);
  return written;
}

// What an entry adds to the zip: its data, two headers and its name in each. "stages/a/x.png" has
// 14 characters, so with 1,000 compressed bytes it costs 1,000 + 30 + 46 + 28 = 1,104.
std::uint64_t entry_cost(std::string_view name, std::uint64_t compressed_size) {
  return sum_saturated(compressed_size, kLocalFixed + kCentralFixed + 2 * static_cast<std::uint64_t>(name.size()));
}

std::optional<DropCandidate> drop_candidate(const BundleFile& file, const ZipWritten& table) {
  const std::string_view name = file.entry_name;
  const auto kind = std::ranges::find_if(kOptional, [&](const OptionalKind& k) { return has_extension(name, k.extension); });
  if (kind == std::end(kOptional)) return std::nullopt;
  DropCandidate candidate{.entry_name = file.entry_name, .group = {}, .kind = kind->kind, .cost = 0, .is_image = kind->kind == 1};
  // The group decides which images compete to be the last one kept. "shot.png" is a group of its
  // own, "stages/a/x.png" belongs to "stages/a", and "extra/y/z.png" to "extra". A file directly
  // under "stages" finds no second slash, so its whole name is the group.
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) {
    candidate.group = name;
  } else if (name.substr(0, slash) == "stages") {
    const std::size_t second = name.find('/', slash + 1);
    candidate.group = name.substr(0, second);
  } else {
    candidate.group = name.substr(0, slash);
  }
  // The compressed size from a zip already written gives the real cost. A file missing from that
  // table is priced at its size on disk, or 0 if that cannot be read.
  const auto entry = std::ranges::find(table.compressed, file.entry_name, &std::pair<std::string, std::uint64_t>::first);
  if (entry != table.compressed.end()) {
    candidate.cost = entry_cost(name, entry->second);
  } else {
    std::error_code error;
    const auto size = std::filesystem::file_size(file.path, error);
    candidate.cost = error ? 0 : size;
  }
  return candidate;
}

std::vector<DropCandidate> drop_order(std::vector<DropCandidate> candidates) {
  // Lower kind first, then the costlier file, so that few files need to go; the name settles ties
  // and makes the order repeatable.
  std::ranges::stable_sort(candidates, [](const DropCandidate& a, const DropCandidate& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.cost != b.cost) return a.cost > b.cost;
    return a.entry_name < b.entry_name;
  });
  // Later indexes overwrite earlier ones, leaving each group's last image in sorted order, which
  // is its cheapest. Those are held back behind all other candidates, even of higher kinds. With
  // images costing 900, 500 and 100 in one group, the first two keep their places and the third
  // moves to the tail, so each group keeps a picture as long as possible.
  std::map<std::string, std::size_t, std::less<>> last_image;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].is_image) last_image[candidates[i].group] = i;
  }
  std::vector<bool> held(candidates.size(), false);
  for (const auto& [group, at] : last_image) held[at] = true;
  std::vector<DropCandidate> order;
  order.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!held[i]) order.push_back(candidates[i]);
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (held[i]) order.push_back(candidates[i]);
  }
  return order;
}

void remove_partial(const std::filesystem::path& path) {
  // A file that is already gone counts as removed. Other failures are only logged, so the caller
  // can go on to return its own error.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  logging::warn(kTarget, fmt::format("cannot remove partial bundle: {}", std::strerror(errno)), {{"path", path.string()}});
}

util::Result<BundleResult> write(const std::filesystem::path& run_dir, const std::filesystem::path& bundle_path,
                                 const Scrubber& scrubber, std::uint64_t cap) {
  std::vector<BundleFile> files;
  // The listing is taken before the work file exists, so a bundle written inside the run directory
  // does not pack itself.
  if (auto collected = collect_files(run_dir, run_dir, files); !collected) return std::unexpected(collected.error());
  const std::filesystem::path work = work_path(bundle_path);
  std::vector<std::string> left_out;
  auto written = write_zip(files, left_out, scrubber, work);
  if (!written) return std::unexpected(written.error());
  // Moves `left_out` into the result, so it may run only once; both callers return straight away.
  const auto settled = [&](std::uint64_t bytes) -> util::Result<BundleResult> {
    auto path = settle(work, bundle_path);
    if (!path) return std::unexpected(path.error());
    return BundleResult{.path = std::move(*path), .left_out = std::move(left_out), .bytes = bytes};
  };
  if (written->bytes <= cap) return settled(written->bytes);

  std::vector<DropCandidate> candidates;
  for (const BundleFile& file : files) {
    if (auto candidate = drop_candidate(file, *written)) candidates.push_back(std::move(*candidate));
  }
  if (candidates.empty()) {
    remove_partial(work);
    return util::fail(fmt::format("bundle is {} bytes and nothing optional can be left out; cap is {}", written->bytes, cap));
  }
  const std::vector<DropCandidate> order = drop_order(std::move(candidates));
  std::uint64_t estimate = written->bytes;
  std::uint64_t measured = written->bytes;
  std::size_t position = 0;
  while (position < order.size()) {
    // Leaves out at least one file per round, so the outer loop ends even when the estimate
    // already looks small enough. With a cap of 10,000,000, names are added until the estimate is
    // at most 9,934,464. A cap below the margin can never be met by the estimate, so everything
    // optional goes in one round.
    do {
      const DropCandidate& candidate = order[position++];
      // Takes off the file's cost, stopping at 0, and adds its line in the dropped list: the name
      // and a newline. From 1,000,000, a cost of 50,000 and a 14-character name give 950,015.
      estimate = sum_saturated(estimate > candidate.cost ? estimate - candidate.cost : 0,
                                      static_cast<std::uint64_t>(candidate.entry_name.size()) + 1);
      left_out.push_back(candidate.entry_name);
    } while (position < order.size() && sum_saturated(estimate, kMargin) > cap);
    // `left_out` grows over the rounds and `files` shrinks with it, so the next zip and its
    // dropped list agree.
    std::erase_if(files, [&](const BundleFile& file) { return std::ranges::find(left_out, file.entry_name) != left_out.end(); });
    remove_partial(work);
    auto again = write_zip(files, left_out, scrubber, work);
    if (!again) return std::unexpected(again.error());
    measured = again->bytes;
    if (measured <= cap) return settled(measured);
    // Starts the next round from the measured size, so errors in the estimate do not add up.
    estimate = measured;
  }
  remove_partial(work);
  return util::fail(fmt::format("bundle is {} bytes with every optional file left out; cap is {}", measured, cap));
}

// Compares whole path strings, so '/' is a byte like the others, unlike in the path type's own
// comparison by components. "a-b" sorts before "a/b" here because '-' is the smaller byte.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& left = a.native();
  const std::string& right = b.native();
  // Bytes as unsigned values, whatever the signedness of char.
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
    // With a signed char, the bytes of non-ASCII UTF-8 characters would be negative and sort
    // before the ASCII letters.
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

bool is_log_name(std::string_view name) { return name.ends_with(".log"); }

std::string too_large(std::string_view member, std::uint64_t limit) {
  return fmt::format("bundle member {} is larger than {} bytes", member, limit);
}

// One log told line by line, within `budget`, which it uses up by what it inflates. A log larger than its
// limit (or than its header says) is told to the end of its last line within it, so that neither a line
// nor a character is ever split; whether it was cut is the answer.
bool tell_log(const assets::vfs::ZqdArchive& archive, const assets::vfs::ZqdEntry& entry, std::uint64_t& budget,
              LogLines& lines) {
  // Each `begin` is matched by one `end`, also when the entry cannot be opened, so a receiver can
  // rely on the pair.
  lines.begin(entry.name);
  const std::uint64_t limit = std::min(kMemberLimit, budget);
  auto reader = assets::vfs::zqd::EntryReader::open(archive, entry);
  if (!reader) {
    lines.end(false);
    return false;
  }
  std::vector<std::uint8_t> piece(kReadPiece);
  std::string partial;  // the start of a line that the next piece goes on with
  bool cut = false;
  bool readable = true;
  // Checks one line at a time, so earlier lines may already have been told when a bad one turns
  // up; `end(false)` is how the receiver learns that the log is not usable.
  const auto tell = [&](std::string_view text) {
    if (!util::is_valid_utf8(text)) return false;
    lines.line(text);
    return true;
  };
  for (;;) {
    // `given` counts the bytes inflated so far. When the budget is used up the limit is 0, and a
    // log that is not empty is cut before its first read.
    const std::uint64_t room = limit - reader->given();
    if (room == 0 && entry.uncompressed_size > limit) {
      cut = true;
      break;
    }
    // With no room left the reader still takes one byte's room, to find the entry's end.
    const auto asked = static_cast<std::size_t>(std::clamp<std::uint64_t>(room, 1, piece.size()));
    auto got = reader->read(std::span(piece).first(asked));
    if (!got) {
      // An entry that inflates past the size in its header counts as cut, and its whole lines
      // stand. Any other read error makes the log unreadable.
      cut = reader->overran();
      readable = cut;
      break;
    }
    if (*got == 0) break;
    std::string_view rest(reinterpret_cast<const char*>(piece.data()), *got);
    // Lines are told with their newline. Pieces "ab\ncd" and "e\nf" give "ab\n", then "cde\n" from
    // the joined halves, and leave "f" in `partial`.
    for (std::size_t feed = rest.find('\n'); feed != std::string_view::npos && readable; feed = rest.find('\n')) {
      const std::string_view head = rest.substr(0, feed + 1);
      rest.remove_prefix(feed + 1);
      if (partial.empty()) {
        readable = tell(head);
      } else {
        partial += head;
        readable = tell(partial);
        partial.clear();
      }
    }
    if (!readable) break;
    partial += rest;
  }
  // Charged for unreadable logs too, since inflating them took the work. The minimum keeps the
  // unsigned budget from wrapping.
  budget -= std::min(budget, reader->given());
  // A last line without a newline is told only if the log ended by itself; after a cut it may be
  // half a line and is dropped. The size in the warning leaves it out as well.
  if (readable && !cut && !partial.empty()) readable = tell(partial);
  if (cut && readable) {
    logging::warn(kTarget, fmt::format("bundle member {} is cut at {} bytes", entry.name, reader->given() - partial.size()));
  }
  lines.end(readable);
  return cut && readable;
}

// The logs kept whole, as the texts of the result.
class KeptLogs final : public LogLines {
 public:
  explicit KeptLogs(std::vector<std::pair<std::string, std::string>>& logs) : logs_(logs) {}
  void begin(std::string_view entry) override { logs_.emplace_back(std::string(entry), std::string()); }
  void line(std::string_view text) override { logs_.back().second += text; }
  // Clears the text but keeps the name, so the log still appears in the result, only empty.
  void end(bool readable) override {
    if (!readable) logs_.back().second.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>>& logs_;
};

}  // namespace

std::expected<std::optional<std::string>, assets::IoError> read_member(const assets::vfs::ZqdArchive& archive,
                                                                       std::string_view name, std::uint64_t limit) {
  const auto found = std::ranges::find(archive.entries, name, &assets::vfs::ZqdEntry::name);
  // A missing member is an empty optional and not an error, so the caller decides whether it is
  // required.
  if (found == archive.entries.end()) return std::optional<std::string>();
  const auto invalid = [&](std::string_view cause) {
    return std::unexpected(assets::IoError::invalid_data(fmt::format("{}: {}", name, cause)));
  };
  // Refused before a byte is inflated when its header says so, and where it passes its header otherwise.
  if (found->uncompressed_size > limit) return std::unexpected(assets::IoError::invalid_data(too_large(name, limit)));
  auto reader = assets::vfs::zqd::EntryReader::open(archive, *found);
  if (!reader) return invalid(reader.error().detail);
  // The size comes from the header, and the check above has already held it to `limit`, which
  // bounds this allocation.
  std::string text(found->uncompressed_size, '\0');
  // Once `text` is full, reads go to this single byte: a read of 0 confirms the end, and an entry
  // that goes on past its header shows up as an overrun.
  std::uint8_t probe = 0;
  for (;;) {
    const std::size_t at = static_cast<std::size_t>(reader->given());
    const std::span<std::uint8_t> rest = at < text.size() ? std::span(reinterpret_cast<std::uint8_t*>(text.data()) + at, text.size() - at)
                                                          : std::span(&probe, 1);
    auto got = reader->read(rest);
    if (!got && reader->overran()) {
      return std::unexpected(assets::IoError::invalid_data(too_large(name, found->uncompressed_size)));
    }
    if (!got) return invalid(got.error().detail);
    if (*got == 0) break;
  }
  if (!util::is_valid_utf8(text)) return invalid("not UTF-8 text");
  return std::optional<std::string>(std::move(text));
}

std::expected<Json, assets::IoError> read_json_member(const std::filesystem::path& bundle,
                                                      const assets::vfs::ZqdArchive& archive, std::string_view member,
                                                      std::uint64_t limit) {
  const auto invalid = [&](std::string_view cause) {
    return std::unexpected(assets::IoError::invalid_data(fmt::format("{}: {}", bundle.string(), cause)));
  };
  auto text = read_member(archive, member, limit);
  if (!text) return invalid(text.error().detail);
  if (!*text) return invalid(fmt::format("not a harness bundle: no {}", member));
  // Whatever reads the value later may recurse through it.
  if (devctrl::protocol::too_deep_at(**text)) {
    return invalid(fmt::format("{}: nested deeper than {} levels", member, devctrl::protocol::kMaxDepth));
  }
  // The last argument turns exceptions off, so bad input comes back as a discarded value.
  Json value = Json::parse(**text, nullptr, false);
  if (value.is_discarded()) return invalid(fmt::format("{}: not valid JSON", member));
  return value;
}

assets::IoError stages_error(const std::filesystem::path& bundle, std::string_view error) {
  return assets::IoError::invalid_data(fmt::format("{}: summary.json stages: {}", bundle.string(), error));
}

std::expected<RunBundle, assets::IoError> read_archive(const std::filesystem::path& shown,
                                                       const assets::vfs::ZqdArchive& archive, LogLines* lines) {
  RunBundle run{.path = shown, .manifest = {}, .stages = {}, .logs = {}, .cut_logs = {}};
  // Shared by the whole read. The two JSON members are charged first by their header sizes, and
  // the logs get what is left, in archive order.
  std::uint64_t budget = kReadLimit;
  const auto json_member = [&](std::string_view member) {
    auto value = read_json_member(shown, archive, member, std::min(kMemberLimit, budget));
    if (value) {
      // The search cannot fail here, because the member has just been read from the same archive.
      const auto found = std::ranges::find(archive.entries, member, &assets::vfs::ZqdEntry::name);
      budget -= std::min<std::uint64_t>(budget, found->uncompressed_size);
    }
    return value;
  };
  auto manifest = json_member("manifest.json");
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  run.manifest = std::move(*manifest);
  auto summary = json_member("summary.json");
  if (!summary) return std::unexpected(std::move(summary.error()));
  const Json none;
  // The `contains` test comes first because `[]` on a mutable object would insert a missing key.
  // An absent "stages" falls back to a null value, so the error below says "found null".
  const Json& stages = summary->is_object() && summary->contains("stages") ? (*summary)["stages"] : none;
  if (!stages.is_array()) return std::unexpected(stages_error(shown, fmt::format("expected an array, found {}", stages.type_name())));
  for (const Json& value : stages) {
    auto report = StageReport::from_json_value(value);
    if (!report) return std::unexpected(stages_error(shown, report.error().message));
    run.stages.push_back(std::move(*report));
  }
  // A log that cannot be read, or is no UTF-8 text, comes back empty: the reports still compare.
  KeptLogs kept(run.logs);
  // With a receiver from the caller, the lines go there and `run.logs` stays empty; `cut_logs` is
  // filled either way.
  LogLines& told = lines != nullptr ? *lines : kept;
  for (const assets::vfs::ZqdEntry& entry : archive.entries) {
    if (!is_log_name(entry.name)) continue;
    if (tell_log(archive, entry, budget, told)) run.cut_logs.push_back(entry.name);
  }
  return run;
}

namespace {

std::expected<RunBundle, assets::IoError> read_path(const std::filesystem::path& path, LogLines* lines) {
  auto archive = assets::vfs::zqd::open_path(path);
  if (!archive) {
    // Only invalid data gets the path put in front; other kinds of error are passed on unchanged.
    if (archive.error().kind == assets::IoErrorKind::InvalidData) {
      return std::unexpected(assets::IoError::invalid_data(fmt::format("{}: {}", path.string(), archive.error().detail)));
    }
    return std::unexpected(archive.error());
  }
  return read_archive(path, *archive, lines);
}

}  // namespace

std::expected<RunBundle, assets::IoError> read(const std::filesystem::path& path) { return read_path(path, nullptr); }

std::expected<RunBundle, assets::IoError> read(const std::filesystem::path& path, LogLines& lines) {
  return read_path(path, &lines);
}

// Uses the same test and order as `read_archive`, so these are the logs a receiver is told, in the
// order it is told them.
std::vector<std::string> log_names(std::span<const assets::vfs::ZqdEntry> entries) {
  std::vector<std::string> names;
  for (const assets::vfs::ZqdEntry& entry : entries) {
    if (is_log_name(entry.name)) names.push_back(entry.name);
  }
  return names;
}

}  // namespace harness::bundle
