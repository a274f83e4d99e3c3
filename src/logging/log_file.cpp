/*
 * Picks the log folder, opens one new file per run there and hands the caller consumers that write
 * masked event lines to standard error and to that file. Control runs once through open_log_file:
 * the standard-error writer is appended first, then the folder is chosen, created and perhaps
 * pruned, and the file is opened and given its header. After that each event reaches the writers
 * through on_event, and file lines pass through write_capped, which holds the lock of the shared
 * CappedFile while it counts and writes.
 */
#include "logging/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "logging/consumer.h"
#include "util/utf8.h"

namespace logging {
namespace {

namespace fs = std::filesystem;

// A process without a standard error, or whose reader has gone, loses nothing that anyone could read.
void write_stderr(std::string_view bytes, platform::Sink sink) { (void)platform::write_all(STDERR_FILENO, bytes, sink); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// app + "-" + 12 digits + "-" + anything + ".log"
bool is_log_file_of(std::string_view name, std::string_view app) {
  // The size test comes first because it keeps name[app.size()] in range. The dash right after the
  // program name keeps "clientx-..." from counting as a file of "client".
  if (name.size() <= app.size() || !name.starts_with(app) || name[app.size()] != '-') return false;
  const std::string_view rest = name.substr(app.size() + 1);
  // Thirteen characters are the 12 digits and their dash; without this test the reads below could
  // run past the end of a short name.
  if (rest.size() < 13 || !name.ends_with(".log")) return false;
  return std::all_of(rest.begin(), rest.begin() + 12, is_digit) && rest[12] == '-';
}

// Makes room for the file about to be created, so it must run before the open: it leaves at most
// kKeptLogFiles - 1 matching files whenever the removals succeed.
void prune(const fs::path& folder, std::string_view app) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (util::is_valid_utf8(name) && is_log_file_of(name, app)) kept.push_back(it->path());
  }
  // Paths in one folder differ only in the file name, and the zero-padded seconds make text order
  // equal time order, so the oldest files come first.
  std::ranges::sort(kept);
  if (kept.size() < kKeptLogFiles) return;
  // With 12 old files this is 12 - 9 = 3: the three oldest go, and the nine left plus the new one
  // make ten. The early return above keeps the unsigned subtraction from wrapping.
  const std::size_t remove_count = kept.size() - (kKeptLogFiles - 1);
  for (std::size_t i = 0; i < remove_count; ++i) fs::remove(kept[i], ec);
}

void report_cannot_write(const fs::path& folder, const std::error_code& error) {
  const std::string text = fmt::format("cannot write a log file in {}: {}\n", folder.string(), error.message());
  write_stderr(text, platform::sink_of(STDERR_FILENO));
}

class StderrWriter final : public Consumer {
 public:
  void on_event(const Event& event) override { write_stderr(event.masked_line(), sink_); }

 private:
  // Decided once: guarding every write against a reader that has gone costs system calls, needed only for
  // pipes and sockets.
  platform::Sink sink_ = platform::sink_of(STDERR_FILENO);
};

class FileWriter final : public Consumer {
 public:
  explicit FileWriter(std::shared_ptr<CappedFile> file) : file_(std::move(file)) {}
  // A failed write is dropped here, so logging an event never fails for the code that emitted it.
  void on_event(const Event& event) override { (void)write_capped(*file_, event.masked_line()); }

 private:
  std::shared_ptr<CappedFile> file_;
};

}  // namespace

// The count and the write share one lock, so lines of different threads cannot interleave and only
// one caller can be the one that crosses the cap.
std::expected<std::size_t, std::error_code> write_capped(CappedFile& file, std::string_view bytes) {
  const std::lock_guard guard(file.lock);
  if (file.written >= kLogFileCap) return bytes.size();
  // Counted before the comparison, so the crossing line is recognised by its own size. With 10
  // bytes left, a 6-byte line stays below the cap; a following 17-byte line ends 13 bytes past it,
  // is still written whole and gets the marker. Landing exactly on the cap also counts as
  // crossing.
  file.written += bytes.size();
  if (file.written < kLogFileCap) {
    if (auto written = platform::write_all(file.fd.get(), bytes, platform::Sink::File); !written) {
      return std::unexpected(written.error());
    }
    return bytes.size();
  }
  if (platform::write_all(file.fd.get(), bytes, platform::Sink::File)) {
    const std::string marker = fmt::format("\n[log file reached {} MiB: the rest is dropped]\n", kLogFileCap >> 20);
    (void)platform::write_all(file.fd.get(), marker, platform::Sink::File);
  }
  return bytes.size();
}

std::string log_file_name(std::string_view app, std::uint64_t start_second, std::uint64_t pid) {
  return fmt::format("{}-{:012}-{}.log", app, start_second, pid);
}

std::optional<fs::path> open_log_file(const std::optional<fs::path>& log_dir, std::string_view app, bool echo,
                                      ConsumerList& consumers, const platform::Environment& env) {
  // Done before any return below, so echo works even when no file can be opened.
  if (echo) consumers.push_back(make_stderr_writer());

  fs::path folder;
  bool from_variable = false;
  if (auto variable = env.get(kLogDirVariable); variable && !variable->empty()) {
    folder = *variable;
    from_variable = true;
  } else if (log_dir && !log_dir->empty()) {
    folder = *log_dir;
  } else {
    return std::nullopt;
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    report_cannot_write(folder, ec);
    return std::nullopt;
  }
  // A folder named by the environment may be shared by many runs; only our own log folder is tidied.
  if (!from_variable) prune(folder, app);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count, which the unsigned cast below would turn
  // into a huge number; it is clamped to 0 instead.
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  const auto pid = static_cast<std::uint64_t>(::getpid());
  const fs::path path = folder / log_file_name(app, static_cast<std::uint64_t>(seconds), pid);

  // O_EXCL makes the open fail when the name is already taken, so an earlier run's log is neither
  // truncated nor appended to. O_CLOEXEC keeps the descriptor out of programs this process
  // executes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    report_cannot_write(folder, std::error_code(errno, std::system_category()));
    return std::nullopt;
  }
  auto file = std::make_shared<CappedFile>(fd);
  (void)platform::write_all(fd, fmt::format("# {} pid {} started\n", app, pid), platform::Sink::File);
  // Appended only after the header is written, so no event line can come before it.
  consumers.push_back(make_file_writer(std::move(file)));
  return path;
}

std::shared_ptr<Consumer> make_stderr_writer() { return std::make_shared<StderrWriter>(); }

std::shared_ptr<Consumer> make_file_writer(std::shared_ptr<CappedFile> file) {
  return std::make_shared<FileWriter>(std::move(file));
}

}  // namespace logging
