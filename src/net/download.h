// The in-game download: a client that lacks a file of the server's list fetches it over its own socket in
// 1,024-byte chunks. It asks for a challenge, then for a window of 32 chunks from the first one it lacks
// ("getfile"); the server answers each request with up to 32 "filechunk" messages, and the client writes
// every chunk straight to its place in "<destination>.part". A lost chunk costs a new request for the
// window from the first gap; the part file becomes the destination only once every chunk is there and the
// whole file matches the size and checksum of the server's list.
//
//   auto where = net::download::Destination::under(download_folder, mod, file.name);   // nothing: refuse it
//   net::download::Progress progress;
//   auto done = net::download::fetch_file(socket, server, file, *where, progress, cancel);
//
// The server side reads one window of an offered file (`open_served_file`); which names it serves is the
// connectionless dispatch's business. Logs on target "net::download".
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/address.h"
#include "net/file.h"
#include "net/oob.h"
#include "net/transport.h"
#include "platform/clock.h"

namespace net::download {

inline constexpr std::size_t kChunkBytes = 1'024;
inline constexpr std::size_t kWindowChunks = 32;
inline constexpr std::uint64_t kWindowBytes = kChunkBytes * kWindowChunks;
inline constexpr std::uint64_t kMaxFileBytes = 268'435'456;

inline constexpr std::chrono::milliseconds kChallengeResend{700};
inline constexpr std::uint32_t kMaxChallengeTries = 8;
inline constexpr std::chrono::milliseconds kChunkResend{600};
inline constexpr std::chrono::milliseconds kAfterChunkResend{200};
inline constexpr std::uint32_t kMaxRequests = 25;
inline constexpr std::chrono::seconds kChallengeLife{4};
inline constexpr std::chrono::milliseconds kReceiveWait{50};

inline constexpr std::string_view kTimedOut = "The download timed out";
inline constexpr std::string_view kFileChanged = "The file changed during the download";
inline constexpr std::string_view kFileTooLarge = "The file is too large";
inline constexpr std::string_view kChecksumMismatch = "The downloaded file does not match the server's list";

// Read by the download display while the download adds to it.
struct Progress {
  std::atomic<std::uint64_t> stored{0};  // bytes written so far
  std::atomic<std::uint64_t> total{0};   // the file's length once known
};

// Where the chunks go.
class FileSink {
 public:
  virtual ~FileSink() = default;
  // The file's whole length, once, before the first write.
  virtual std::expected<void, std::string> begin(std::uint64_t total) = 0;
  virtual std::expected<void, std::string> write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // Every chunk has been written.
  virtual std::expected<void, std::string> finish() = 0;
};

struct WaitChallenge {
  std::uint32_t tries = 0;  // "getchallenge" requests sent in a row
  std::chrono::nanoseconds resend_at{};
  bool operator==(const WaitChallenge&) const = default;
};
struct WaitChunks {
  std::uint64_t fresh = 0;  // chunks stored since the last "getfile"
  std::chrono::nanoseconds resend_at{};
  bool operator==(const WaitChunks&) const = default;
};
using Phase = std::variant<WaitChallenge, WaitChunks>;

// One file's download. Times are readings of `clock`.
struct DownloadState {
  std::optional<std::uint64_t> total;
  std::string name;  // exactly as the server lists it
  std::array<std::uint8_t, kRecvBufferBytes> buffer;
  std::vector<std::uint8_t> received;  // one flag per chunk once the total is known
  Phase phase;
  std::chrono::nanoseconds challenge_time{};
  Address server;
  std::uint64_t window_start = 0;  // the first missing chunk's offset when the window was asked for
  std::uint32_t challenge = 0;
  std::uint32_t requests = 0;  // chunk requests in a row that brought nothing new
  bool renew = false;          // the server called the challenge bad
  const platform::Clock* clock = nullptr;
};

enum class Step : std::uint8_t { Continue, Done };
using StepResult = std::expected<Step, std::string>;

// A state for the offered name, after sending the first "getchallenge".
DownloadState start(Transport& transport, const Address& server, std::string name, const platform::Clock& clock);

// Takes every datagram that is waiting (the first receive waits up to `first_wait`) and runs the timers once.
StepResult take_chunk(DownloadState& state, Transport& transport, FileSink& sink, Progress& progress,
                      std::chrono::milliseconds first_wait);

// One datagram as if received from `from`: any bytes at all.
StepResult take_datagram(DownloadState& state, Transport& transport, FileSink& sink, Progress& progress,
                         const Address& from, std::span<const std::uint8_t> datagram);

// Asks for the window from the first missing chunk, or for a new challenge first, or finishes the sink
// when nothing is missing.
StepResult request_next_chunk(DownloadState& state, Transport& transport, FileSink& sink, std::uint64_t fresh);

// Where a listed file may be written: below the download folder, at mods/<mod>/<file> or
// usermaps/<map>/<file> as `manifest::describe_file` offers it, and nowhere else. A name with "..", an
// absolute or drive name, other folders or other extensions has no destination.
class Destination {
 public:
  static std::optional<Destination> under(const std::filesystem::path& download_folder, std::string_view mod_folder,
                                          std::string_view listed_name);

  const std::filesystem::path& path() const { return path_; }
  // The destination with ".part" appended.
  std::filesystem::path part_path() const;

 private:
  explicit Destination(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Downloads one listed file into its destination. The part file is created (its folders too) and emptied
// first, removed again on any failure or cancellation, and renamed only when the file is complete and
// matches `listed`; a failed rename leaves it in place.
std::expected<void, std::string> fetch_file(Transport& transport, const Address& server, const File& listed,
                                            const Destination& destination, Progress& progress,
                                            const std::atomic<bool>& cancel,
                                            const platform::Clock& clock = platform::system_clock());

// Server side: the chunks that answer a request at `offset`: up to one window, one empty chunk at the end
// of the file, nothing past it.
std::expected<std::vector<oob::FileChunk>, IoError> open_served_file(const std::filesystem::path& path,
                                                                     std::uint64_t offset);

// A map name a client may download: 1 to 64 bytes of 0-9, a-z and '_'.
bool is_valid_name(std::string_view name);

// Whether a text may serve as the web address of fast downloads.
bool is_valid_url(std::string_view text);
// A listed file's address on the web server: the base without its trailing '/', then '/' and the name.
std::string join_url(std::string_view base, std::string_view name);

}  // namespace net::download
