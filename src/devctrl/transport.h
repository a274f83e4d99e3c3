// Control transports: where request lines come from and reply lines go. The loopback listener accepts
// any number of TCP connections on 127.0.0.1 and reads each on its own thread ("control-conn-<n>"); the
// standard-I/O transport reads standard input on "control-stdin" and writes replies to standard output.
// Reader threads only queue lines; the program's main thread takes them without waiting and sends every
// reply, so requests are handled in the order their lines arrived, across all connections.
//
// A line is everything up to a LF, with trailing CR and LF removed; blank lines are skipped. A line
// longer than kMaxLineBytes is not kept: the rest of it up to the next LF is discarded and one entry
// marked too_long stands for it, so no part of it can run as a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/descriptor.h"

namespace devctrl {

inline constexpr std::size_t kMaxLineBytes = 4194304;
inline constexpr std::chrono::seconds kReplyTimeout{5};

struct ReceivedLine {
  std::uint64_t conn = 0;
  std::string text;
  bool too_long = false;  // the line exceeded kMaxLineBytes; text is empty
  bool operator==(const ReceivedLine&) const = default;
};

class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Every line received since the last call, oldest first; never waits.
  virtual std::vector<ReceivedLine> take_lines() = 0;
  // Writes the line and one LF to the connection. Failures are handled (and logged) here.
  virtual void send(std::uint64_t conn, std::string_view line) = 0;
};

enum class ListenErrorKind { Bind, LocalAddress, AddressFile, Thread, Nonblocking };

struct ListenError {
  ListenErrorKind kind;
  std::uint16_t port = 0;
  std::filesystem::path file;  // the address file, for AddressFile
  std::string detail;          // the system's error text
  std::string text() const;
};

// The reply to a line longer than kMaxLineBytes, as one line without its LF.
std::string too_long_reply();

namespace transport {

// A TCP listener on 127.0.0.1 and the port (0: the system's choice), with its address as bound,
// "127.0.0.1:<port>". With an address file, that address and one LF are the file's whole content; then
// "control channel listening" is logged.
struct BoundListener {
  platform::Fd fd;
  std::string address;
};
std::expected<BoundListener, ListenError> bind_loopback(std::uint16_t port,
                                                        const std::optional<std::filesystem::path>& address_file);
// Each reply is its own small write: without this a burst of them waits for the peer's delayed
// acknowledgements (tens of milliseconds a request).
void send_without_delay(int connection);

class ListenerTransport : public ReplySink {
 public:
  // "127.0.0.1:<port>" as bound.
  virtual const std::string& address() const = 0;
  // Connections that are open and can be answered.
  virtual std::size_t connection_count() const = 0;
};

// Listens on 127.0.0.1 only; port 0 lets the system choose. With an address file, the bound address and
// one LF become the file's whole content before this returns. A reply that the peer does not take within
// kReplyTimeout on `clock`, which must outlive the transport, drops that connection. Destroying the
// transport closes every connection and joins its threads.
std::expected<std::unique_ptr<ListenerTransport>, ListenError> start_listener(
    std::uint16_t port, const std::optional<std::filesystem::path>& address_file = std::nullopt,
    const platform::Clock& clock = platform::system_clock());

// The descriptors the standard-I/O transport reads and writes; tests hand in pipes. They stay open
// when the transport ends.
struct StdioFds {
  int in = 0;
  int out = 1;
};

// Every input line arrives as connection 1; replies ignore the connection number and are flushed at
// once, under the standard-output lock when writing to standard output.
std::unique_ptr<ReplySink> start_stdio(StdioFds fds = {});

}  // namespace transport
}  // namespace devctrl
