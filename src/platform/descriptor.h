// File descriptors: an owner that closes what it holds, and writes that deliver every byte. A reader that
// has gone (a closed pipe or socket) is an error value here, never a SIGPIPE that ends the process.
//
//   platform::Fd out(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
//   if (!out) return ...;
//   auto written = platform::write_all(out.get(), text, platform::Sink::File);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/clock.h"

namespace platform {

// Owns one descriptor and closes it when it goes; -1 holds none.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes the held descriptor and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What a descriptor writes to decides how a reader that has gone is noticed.
enum class Sink : std::uint8_t {
  File,    // a file or terminal: nobody can stop reading it
  Pipe,    // SIGPIPE is held back for the write, and taken if the write raised it
  Socket,  // sent with MSG_NOSIGNAL
};

// Pipe for a FIFO, Socket for a socket, File for everything else (and for a descriptor fstat refuses).
Sink sink_of(int fd);

// Writes all of `bytes`, retrying after interruptions and short writes; EPIPE when the reader has gone.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes, Sink sink);

// Writes all of `bytes` at the file position `offset`, retrying after interruptions and short writes;
// the descriptor's own position does not move.
std::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Fills `bytes` from the file position `offset`, fewer only where the file ends: the count read.
std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes);

// As write_all to a socket, but the whole write gets `timeout` on `clock` once, however many pieces the
// peer takes: a peer reading a trickle cannot hold the writer for longer. ETIMEDOUT when it runs out.
std::expected<void, std::error_code> write_all_within(int fd, std::string_view bytes, const Clock& clock,
                                                      std::chrono::nanoseconds timeout);

}  // namespace platform
