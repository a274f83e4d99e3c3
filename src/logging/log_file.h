// The per-process log file: one file per run, named after the program, its start time and its process id
// ("client-001712345678-4242.log"), in the folder ORVIK_LOG_DIR names or else the program's own log folder,
// where only the newest 10 files of a program are kept. Every line is masked before it is written, goes out
// unbuffered in one write, and the file stops at 64 MiB with a marker line.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "logging/consumer.h"
#include "platform/descriptor.h"
#include "platform/env.h"

namespace logging {

inline constexpr std::string_view kLogDirVariable = "ORVIK_LOG_DIR";
inline constexpr std::uint64_t kLogFileCap = 64ull * 1024 * 1024;
// Files of one program kept in its own log folder, the new one included.
inline constexpr std::size_t kKeptLogFiles = 10;

// The state behind the log file consumer, shared by all threads under its lock.
struct CappedFile {
  explicit CappedFile(int fd) : fd(fd) {}

  std::mutex lock;
  platform::Fd fd;
  std::uint64_t written = 0;  // masked bytes accepted so far, not counting the header line
};

// Writes the bytes unless the cap was reached before; the write that crosses the cap is followed by the
// marker line. Returns the number of bytes accepted (always all of them) or the file's write error.
std::expected<std::size_t, std::error_code> write_capped(CappedFile& file, std::string_view bytes);

// "client" + start second + pid -> "client-001712345678-4242.log".
std::string log_file_name(std::string_view app, std::uint64_t start_second, std::uint64_t pid);

// Appends the standard-error writer when `echo` is set, then opens the log file and appends its writer.
// Returns the file's path, or none when no file is written (no folder, or it cannot be created: then a
// message says so on standard error).
std::optional<std::filesystem::path> open_log_file(const std::optional<std::filesystem::path>& log_dir,
                                                   std::string_view app, bool echo, ConsumerList& consumers,
                                                   const platform::Environment& env = platform::system_environment());

// The writers themselves: each writes an event's masked line whole, in one write.
std::shared_ptr<Consumer> make_stderr_writer();
std::shared_ptr<Consumer> make_file_writer(std::shared_ptr<CappedFile> file);

}  // namespace logging
