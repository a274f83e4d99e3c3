// A TCP client on the loopback interface that writes raw bytes and reads LF-terminated lines, for tests
// of line-based servers (the control channel). It connects to 127.0.0.1 only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/descriptor.h"

namespace testkit {

class LineClient {
 public:
  // `address` is "127.0.0.1:<port>"; nothing when it is another host or the connection is refused.
  static std::optional<LineClient> connect(std::string_view address);

  LineClient(LineClient&& other) noexcept = default;
  LineClient& operator=(LineClient&& other) noexcept = default;

  // Writes all of `bytes`; false when the connection is gone.
  bool send(std::string_view bytes);
  // The next line without its LF; nothing when none arrives in time or the peer closed first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // True when the peer has closed the connection (waits up to `timeout` for it).
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Closes the sending side only: the peer reads the end of input and can still reply.
  void shutdown_send();
  void close();

 private:
  explicit LineClient(platform::Fd fd) : fd_(std::move(fd)) {}
  platform::Fd fd_;
  std::string pending_;
};

}  // namespace testkit
