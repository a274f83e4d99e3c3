/*
 * Runs one blocking GET through libcurl and passes the body to a BodySink. http_get splits the
 * URL, asks check_web_address which addresses the host may have, pins libcurl to them and starts
 * the transfer. The libcurl callbacks share one Transfer: header lines fill its head, and the
 * first body block makes start_body judge the status before the sink sees anything. A callback can
 * only abort, so it leaves its reason in Transfer, and http_get reads that before libcurl's own
 * result code.
 */
#include "client/download/http.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "util/ascii.h"
#include "util/check.h"

namespace client::download {
namespace {

// Threads that arrive together wait here until the first has finished, so no handle is made before
// the global set-up is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { ORVIK_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "libcurl set-up failed"); });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // A non-blank character exists at this point, so find_last_not_of cannot return npos. " 123\r\n"
  // gives first 1 and last 3, hence three characters.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. The length is checked before each copy, and ports are turned to host order. Any other
// family gives nullopt, which on_open_socket treats as not listed.
std::optional<net::Address> address_of(const sockaddr* addr, unsigned length) {
  if (addr->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, addr, sizeof in);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &in.sin_addr, 4);
    return net::Address::v4(ip, ntohs(in.sin_port));
  }
  if (addr->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6.sin6_addr, 16);
    return net::Address::v6(ip, ntohs(in6.sin6_port));
  }
  return std::nullopt;
}

// The bare address as CURLOPT_RESOLVE takes it: IPv6 in brackets.
std::string resolve_form(const net::Address& address) {
  std::string text = net::format_address(net::Address{address.family, address.ip, 0, 0, 0});
  // Cuts at the last colon, so the colons inside an IPv6 address stay.
  return text.substr(0, text.rfind(':'));
}

// Lives on http_get's stack and is used by callbacks that run inside curl_easy_perform, on the
// calling thread. Only the cancel flag may be changed from another thread, hence the atomic.
struct Transfer {
  BodySink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::vector<net::Address> allowed;
  AnswerHead head;
  bool begun = false;
  bool cancelled = false;
  std::optional<std::string> failure;  // the sink's or our own reason, which wins over libcurl's

  // Latches: once the flag was seen set, the answer stays true even if the flag is cleared later.
  // http_get relies on this to tell a cancel from other aborts.
  bool is_cancelled() {
    if (cancel != nullptr && cancel->load()) cancelled = true;
    return cancelled;
  }

  std::expected<void, std::string> start_body() {
    if (begun) return {};
    // Set before the status check, so the sink's begin can never run twice. After a failure here
    // on_body aborts the transfer and keeps the error, so the later calls that would return
    // success do not hide it.
    begun = true;
    if (head.status != 200) return std::unexpected(fmt::format("the web server answered {}", head.status));
    return sink->begin(head.content_length);
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  // The data has no terminating zero, so its length must go along. Returning anything but the full
  // size would make libcurl abort.
  take_header_line(static_cast<Transfer*>(user)->head, std::string_view(data, size * count));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning 0 for a block that has bytes makes libcurl stop with a write error; http_get then
  // replaces that error with the cancel or the stored failure.
  if (transfer.is_cancelled()) return 0;
  auto taken = transfer.start_body();
  if (taken) taken = transfer.sink->block(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
  if (!taken) {
    transfer.failure = std::move(taken.error());
    return 0;
  }
  return length;
}

// libcurl calls this regularly even when no bytes arrive, so a stalled transfer still notices a
// cancel. A non-zero result aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->is_cancelled() ? 1 : 0;
}

// Runs before each connection is made. Family and IP must match an allowed entry; the port is not
// compared. CURL_SOCKET_BAD makes the connection attempt fail, and SOCK_CLOEXEC keeps the socket
// from programs this process starts.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const auto& transfer = *static_cast<const Transfer*>(user);
  const auto target = address_of(&address->addr, address->addrlen);
  const bool listed = target && std::ranges::any_of(transfer.allowed, [&](const net::Address& allowed) {
                        return allowed.family == target->family && allowed.ip == target->ip;
                      });
  if (!listed) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  // The text belongs to libcurl's allocator and must go back through curl_free, also when copying
  // it throws.
  const std::unique_ptr<char, CurlFree> owned(text);
  return std::string(text);
}

}  // namespace

std::chrono::milliseconds http_time_limit(std::uint64_t size) {
  // Whole-number division: 199,999 bytes add nothing, 1,000,000 bytes add 5 s and give 35,000 ms.
  return std::chrono::seconds(size / 200'000 + 30);
}

void take_header_line(AnswerHead& head, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    head = AnswerHead{};
    if (const std::size_t space = line.find(' '); space != std::string_view::npos) {
      const std::string_view rest = line.substr(space + 1);
      long status = 0;
      // from_chars stops at the first non-digit, so "200 OK" gives 200. Without a number the
      // status stays 0, which start_body refuses like any other non-200 answer.
      if (std::from_chars(rest.data(), rest.data() + rest.size(), status).ec == std::errc()) head.status = status;
    }
  } else if (constexpr std::string_view kName = "content-length:"; util::istarts_with(line, kName)) {
    // The last length line wins, and one that does not parse clears the earlier value.
    head.content_length = parse_content_length(line.substr(kName.size()));
  }
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  value = trim(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  // all_of is true for an empty range, so emptiness needs its own test. With only digits left,
  // from_chars can fail only by overflow, as for 18446744073709551616.
  if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::expected<void, std::string> http_get(const HttpRequest& request, BodySink& sink) {
  init_curl_once();
  const std::unique_ptr<CURLU, CurlFree> url(curl_url());
  if (!url) return std::unexpected(std::string("out of memory"));
  if (const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); parsed != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(parsed)));
  }
  const auto host = url_part(url.get(), CURLUPART_HOST);
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL has none, for example 443 for
  // https.
  const auto port_text = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::uint16_t port = 0;
  if (!host || !port_text ||
      std::from_chars(port_text->data(), port_text->data() + port_text->size(), port).ec != std::errc()) {
    return std::unexpected(std::string("the web address names no host"));
  }
  // libcurl's URL parser keeps the brackets of an IPv6 literal, while the address check gets the
  // bare form: "[::1]" has size 5, so substr(1, 3) gives "::1".
  const bool is_bracketed = host->starts_with('[') && host->ends_with(']');
  const std::string bare_host = is_bracketed ? host->substr(1, host->size() - 2) : *host;

  // Declared before the handle, like the URL and the pinned list, and so destroyed after it.
  // libcurl keeps plain pointers to all three.
  Transfer transfer;
  transfer.sink = &sink;
  transfer.cancel = request.cancel;
  // Runs before curl_easy_perform, so a refused host causes no connection, and the time spent
  // resolving does not count towards time_limit.
  auto allowed = check_web_address(request.resolver, bare_host, port);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  transfer.allowed = std::move(*allowed);

  // A host name is pinned to the filtered answer, so libcurl never resolves it on its own.
  std::unique_ptr<curl_slist, CurlFree> pinned;
  if (!is_bracketed) {
    std::string entry = fmt::format("{}:{}:", bare_host, port);
    for (std::size_t i = 0; i < transfer.allowed.size(); ++i) {
      if (i > 0) entry += ',';
      entry += resolve_form(transfer.allowed[i]);
    }
    pinned.reset(curl_slist_append(nullptr, entry.c_str()));
    if (!pinned) return std::unexpected(std::string("out of memory"));
  }

  const std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
  if (!handle) return std::unexpected(std::string("out of memory"));
  CURL* h = handle.get();
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for timeouts, which would be process-wide and unfit for a
  // program with threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // A 302 therefore comes back as an ordinary answer, and start_body fails it by its status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The certificate is checked against the URL's host name, which pinning leaves unchanged.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpBlockBytes));
  if (pinned) curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // The progress callback is off by default; without this line on_progress would never run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // The order matters: a callback that aborts also makes code an error, so the more exact reasons
  // must be returned first.
  if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
  if (transfer.cancelled) return std::unexpected(std::string(kCancelled));
  if (code != CURLE_OK) {
    return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
  }
  // An empty body never reached the write callback.
  return transfer.start_body();
}

}  // namespace client::download
