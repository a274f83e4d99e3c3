/*
 * Posts JSON to a server on this machine's loopback and picks report lines out of a program's
 * output. An answer passes through a size limit, a check of the status line, the end of the
 * headers and the stated length before its body is returned; a failure at one of these steps comes
 * back as text in the Result. Both the answers and the report lines reach their consumer through
 * shared channels. A small check for the two files of a browser build stands beside this.
 */
#include "harness/stages/web_match.h"

#include "harness/stages/dedicated_server.h"
#include "util/ascii.h"
#include "util/utf8.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

namespace harness::web_match {

// The error_code overloads turn a folder that cannot be looked at into false, where the plain ones
// would throw.
bool web_files(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::exists(folder / "serve.py", error) && std::filesystem::exists(folder / "pkg" / "orvik_bg.wasm", error);
}

std::string no_engine_command(std::string_view command) { return fmt::format("no engine command {}", command); }

namespace {

// A page server's answer is a small JSON document; far more is no answer of it.
constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Must be called straight after the failed system call, since a later call may overwrite errno.
std::string system_text() { return std::system_category().message(errno); }

// The value of a header line's name (ASCII case ignored) in the head, none when absent.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
  // Starting at the first line break skips the status line. The result is a view into the head, so
  // the answer's buffer must outlive it.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    // The head is cut before its blank line, so the last header has no line break after it and its
    // end is the end of the head.
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && util::iequals(line.substr(0, colon), name)) {
      return util::trim_unicode(line.substr(colon + 1));
    }
    at = end < head.size() ? end : std::string_view::npos;
  }
  return std::nullopt;
}

}  // namespace

util::Result<std::string> http_post(std::string_view path, std::string_view body, std::uint16_t port) {
  const platform::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return util::fail(system_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return util::fail(system_text());
  }
  // Connection: close matters to the loop below, which takes the end of the stream as the end of
  // the answer.
  const std::string request = fmt::format(
      "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      path, port, body.size(), body);
  if (auto sent = platform::write_all(socket.get(), request, platform::Sink::Socket); !sent) {
    return util::fail(sent.error().message());
  }
  std::string answer;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(socket.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return util::fail(system_text());
    if (got == 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.size() > kMaxAnswerBytes) return util::fail("the HTTP answer is larger than 16 MiB");
  }
  const std::string_view text = answer;
  const std::string_view status_line = text.substr(0, text.find("\r\n"));
  // The length test comes first so that the indexing stays in range. "HTTP/1.1 200" is just 12
  // characters and passes; "HTTP/1.1 2000" fails because a fourth digit stands where a blank must
  // be. Only the form is checked, so the body of a 404 is returned like that of a 200.
  const bool has_code = status_line.starts_with("HTTP/1.") && status_line.size() >= 12 && status_line[8] == ' ' &&
                        is_digit(status_line[9]) && is_digit(status_line[10]) &&
                        is_digit(status_line[11]) && (status_line.size() == 12 || status_line[12] == ' ');
  if (!has_code) return util::fail(fmt::format("bad HTTP status line: {}", status_line));
  const std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return util::fail("the HTTP answer has no end of its headers");
  std::string_view rest = text.substr(head_end + 4);
  if (const auto length = header_value(text.substr(0, head_end), "content-length")) {
    std::size_t expected = 0;
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), expected);
    // The whole value must be a number: for "12abc" parsing stops at the a, and the length is
    // ignored. With a valid length of 5, a 3-byte body is refused as cut short and an 8-byte one
    // is trimmed to 5.
    if (error == std::errc() && end == length->data() + length->size()) {
      if (rest.size() < expected) return util::fail("the HTTP body is shorter than its Content-Length");
      rest = rest.substr(0, expected);
    }
  }
  return std::string(rest);
}

void post_control(std::string request, std::shared_ptr<util::Channel<util::Result<std::string>>> channel,
                  std::uint16_t port) {
  (void)channel->send(http_post("/control", request, port));
}

void report_reader(platform::Fd output, std::shared_ptr<util::Channel<std::string>> channel) {
  // The blank is part of the prefix, so a bare REPORT is no report line, while REPORT and a blank
  // gives an empty one.
  constexpr std::string_view kReport = "REPORT ";
  stages::read_lines(output.get(), [&](std::string line) {
    // A stage that stopped listening has closed the channel; the rest of the output is still read away.
    if (line.starts_with(kReport)) (void)channel->send(line.substr(kReport.size()));
    return true;
  });
  output.reset();
  // Closing tells the receiver that no more lines will come; without it a loop on recv would never
  // end.
  channel->close();
}

}  // namespace harness::web_match
