// One HTTP/1.1 GET of a fast download, on libcurl. Every request goes only where `PublicOnly` allows: the
// host is resolved through it and pinned to its answer, and a socket is opened only to an address on that
// list, so an IP literal in the address or a second connection cannot get around it. No proxy (an
// `http_proxy` in the environment would carry the request past the filter), no redirects, certificates
// verified. The body is handed over in blocks of at most 64 KiB as it arrives. Client program only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/download/web_filter.h"
#include "net/manifest.h"

namespace client::download {

inline constexpr std::size_t kHttpBlockBytes = 65'536;
inline constexpr std::chrono::milliseconds kConnectLimit{10'000};
inline constexpr std::string_view kCancelled = net::manifest::kCancelled;

// The whole request's limit: 30 s, and one more second for every 200,000 bytes of the file.
std::chrono::milliseconds http_time_limit(std::uint64_t size);

// A content-length value: decimal digits with an optional leading '+', surrounding blanks allowed;
// anything else (a sign, an inner space, too many digits) is none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// What the web server's header lines said so far. A status line starts a new answer (after an interim one),
// forgetting the length the earlier one gave.
struct AnswerHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};
void take_header_line(AnswerHead& head, std::string_view line);

// What receives the answer. `begin` comes once, before the first block (or at the end of an empty body).
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual std::expected<void, std::string> begin(std::optional<std::uint64_t> content_length) = 0;
  virtual std::expected<void, std::string> block(std::span<const std::uint8_t> bytes) = 0;
};

struct HttpRequest {
  std::string url;
  PublicOnly resolver;
  std::chrono::milliseconds time_limit{30'000};
  std::chrono::milliseconds connect_limit = kConnectLimit;
  const std::atomic<bool>* cancel = nullptr;
};

// Runs the request into the sink. Fails with the sink's own error when it gave one, kCancelled when the
// flag was seen, the resolver's error, "the web server answered {status}" for an answer other than 200,
// or libcurl's words for anything else.
std::expected<void, std::string> http_get(const HttpRequest& request, BodySink& sink);

}  // namespace client::download
