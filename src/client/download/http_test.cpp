/*
 * Tests the time limit and header parsing directly, then runs http_get against testkit::HttpServer
 * instances and looks at both ends. A Recording sink shows what the client handed over, and the
 * server's request list shows what was really asked for. Most requests name a loopback game
 * server, because that is what lets the address filter accept the loopback web server.
 */
#include "client/download/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testkit/http_server.h"

namespace client::download {
namespace {

using DownloadResult = std::expected<void, std::string>;

const net::Address kLoopbackServer = net::Address::v4({127, 0, 0, 1}, 28960);

// Accepts everything, so a failure in a test using it comes from http_get and not from the sink.
class Recording final : public BodySink {
 public:
  std::expected<void, std::string> begin(std::optional<std::uint64_t> content_length) override {
    begun = content_length;
    ++begins;
    return {};
  }
  std::expected<void, std::string> block(std::span<const std::uint8_t> bytes) override {
    // Checks on every block that begin came first and only once. It has to be EXPECT, since ASSERT
    // works only in functions returning void.
    EXPECT_EQ(begins, 1);
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    largest = std::max(largest, bytes.size());
    return {};
  }

  // Empty both when begin never ran and when it ran without a length; begins tells the two apart.
  std::optional<std::uint64_t> begun;
  int begins = 0;
  std::string body;
  std::size_t largest = 0;
};

// The server argument decides whether loopback targets pass the filter. Time limits stay at their
// defaults, and no cancel flag is set.
HttpRequest request_for(std::string url, net::Address server = kLoopbackServer) {
  return HttpRequest{.url = std::move(url), .resolver = PublicOnly{.server = server}};
}

TEST(HttpLimits, TheTimeLimitGrowsWithTheFile) {
  EXPECT_EQ(http_time_limit(0), std::chrono::seconds(30));
  EXPECT_EQ(http_time_limit(199'999), std::chrono::seconds(30));
  EXPECT_EQ(http_time_limit(200'000), std::chrono::seconds(31));
  // 268,435,456 / 200,000 is 1,342.18, and the fraction is dropped.
  EXPECT_EQ(http_time_limit(268'435'456), std::chrono::seconds(30 + 1'342));
}

TEST(HttpLimits, ContentLengthParses) {
  struct Case {
    std::string_view value;
    std::optional<std::uint64_t> parsed;
  };
  // An empty second value means that parsing must fail. The last two rows are the largest 64-bit
  // number and one more, the exact edge of overflow.
  const Case cases[] = {
      {"123", 123},   {"+123", 123},    {"0123", 123},  {" 123\r\n", 123}, {"0", 0},
      {"-1", {}},     {"12 3", {}},     {"", {}},       {"+", {}},         {"0x10", {}},
      {"++1", {}},    {"18446744073709551615", 18'446'744'073'709'551'615ull},
      {"18446744073709551616", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_content_length(c.value), c.parsed);
  }
}

TEST(HttpLimits, HeaderLinesGiveTheLastAnswersStatusAndLength) {
  AnswerHead head;
  // The 100 answer's length of 5 must be forgotten at the 200 status line, and "X-Length" must not
  // be taken for a length, so none is left at the end.
  for (const std::string_view line : {"HTTP/1.1 100 Continue\r\n", "Content-Length: 5\r\n", "\r\n",
                                      "HTTP/1.1 200 OK\r\n", "X-Length: 9\r\n", "\r\n"}) {
    take_header_line(head, line);
  }
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_length, std::nullopt);
  take_header_line(head, "CONTENT-LENGTH:\t+0123 \r\n");
  EXPECT_EQ(head.content_length, 123u);
  // A status line without a number still starts a new answer: the status returns to 0 and the 123
  // just read is dropped.
  take_header_line(head, "HTTP/1.1 garbage\r\n");
  EXPECT_EQ(head.status, 0);
  EXPECT_EQ(head.content_length, std::nullopt);
}

TEST(HttpGet, BringsTheBodyInBlocksOfAtMost64KiB) {
  testkit::HttpServer web;
  // More than four times 65,536 bytes, so the body cannot arrive in fewer than five blocks.
  std::string body(300'000, '\0');
  // The pattern repeats only every 256 bytes, so bytes lost or moved within a block show up in the
  // comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  web.answer("/usermaps/mp_a/mp_a.ff", testkit::HttpAnswer(body));
  Recording sink;
  ASSERT_EQ(http_get(request_for(web.url("/usermaps/mp_a/mp_a.ff")), sink), DownloadResult());
  EXPECT_EQ(sink.begun, body.size());
  EXPECT_EQ(sink.body, body);
  EXPECT_LE(sink.largest, kHttpBlockBytes);
  EXPECT_EQ(web.requests(), std::vector<std::string>{"/usermaps/mp_a/mp_a.ff"});
}

TEST(HttpGet, HandsTheContentLengthHeaderOverAsLibcurlTakesIt) {
  // libcurl itself refuses some values before we see them; those requests fail, and the job falls back.
  struct Case {
    std::string_view header;
    std::optional<std::uint64_t> seen;  // what begin() gets
    bool is_refused_by_libcurl;
  };
  const Case cases[] = {
      {"3", 3, false},
      {"+3", 3, false},
      {"03", 3, false},
      {"", std::nullopt, false},  // no header at all
      {"-1", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    testkit::HttpServer web;
    web.answer("/f", testkit::HttpAnswer("abc").with_length(std::string(c.header)));
    Recording sink;
    const auto got = http_get(request_for(web.url("/f")), sink);
    // Prints libcurl's reason when a case fails unexpectedly. For the refused value only the
    // failure itself is checked.
    EXPECT_EQ(!got, c.is_refused_by_libcurl) << (got ? "" : got.error());
    if (got) {
      EXPECT_EQ(sink.begun, c.seen);
      EXPECT_EQ(sink.body, "abc");
    }
  }
}

TEST(HttpGet, RefusesPrivateTargetsBeforeConnecting) {
  testkit::HttpServer web;
  web.answer("/f", testkit::HttpAnswer("abc"));
  Recording sink;
  // The web server is on loopback while the game server has a public address, so the filter must
  // refuse. The empty request list and begins of 0 show that it did so before any traffic.
  EXPECT_EQ(http_get(request_for(web.url("/f"), net::Address::v4({1, 2, 3, 4}, 28960)), sink),
            DownloadResult(std::unexpected(std::string(kPrivateAddress))));
  EXPECT_TRUE(web.requests().empty());
  EXPECT_EQ(sink.begins, 0);
}

TEST(HttpGet, AHostNameGoesOnlyToTheFilteredAnswer) {
  testkit::HttpServer web;
  web.answer("/f", testkit::HttpAnswer("abc"));
  std::vector<std::string> asked;
  // Names under .invalid never exist in public DNS, so the request can succeed only through the
  // answer given below.
  HttpRequest request = request_for(fmt::format("http://files.invalid:{}/f", web.port()));
  request.resolver.inner = [&](std::string_view host, std::uint16_t port) {
    asked.emplace_back(host);
    return std::expected<std::vector<net::Address>, std::string>(
        std::vector<net::Address>{net::Address::v4({10, 0, 0, 5}, port), net::Address::v4({127, 0, 0, 1}, port)});
  };
  Recording sink;
  ASSERT_EQ(http_get(request, sink), DownloadResult());
  EXPECT_EQ(sink.body, "abc");
  // One entry shows that the resolver was asked once, with the bare host name.
  EXPECT_EQ(asked, std::vector<std::string>{"files.invalid"});
}

TEST(HttpGet, FollowsNoRedirect) {
  testkit::HttpServer elsewhere;
  elsewhere.answer("/f", testkit::HttpAnswer("abc"));
  testkit::HttpServer web;
  // The target would answer with a good body, so a followed redirect would show up both as a
  // success and in elsewhere's request list.
  web.answer("/f", testkit::HttpAnswer().with_status(302).with_header("Location: " + elsewhere.url("/f")));
  Recording sink;
  EXPECT_EQ(http_get(request_for(web.url("/f")), sink),
            DownloadResult(std::unexpected(std::string("the web server answered 302"))));
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpGet, IgnoresProxySettings) {
  testkit::HttpServer proxy;
  testkit::HttpServer web;
  web.answer("/f", testkit::HttpAnswer("abc"));
  const std::string proxy_url = proxy.url();
  // libcurl reads the plain http proxy only from the lower-case name, so that spelling is the one
  // that matters for this URL.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::setenv(name, proxy_url.c_str(), 1);
  Recording sink;
  const auto got = http_get(request_for(web.url("/f")), sink);
  // Cleared before the ASSERT below, which leaves the test on failure and would otherwise pass the
  // variables on to later tests.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
  ASSERT_EQ(got, DownloadResult());
  EXPECT_EQ(sink.body, "abc");
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(HttpGet, FailuresCarryTheirReason) {
  testkit::HttpServer web;
  web.answer("/short", testkit::HttpAnswer("abcdef").closed_after(2));
  Recording sink;
  // The 404 must not reach the sink: the same Recording is used for the next request, and its
  // block check allows only one begin in total.
  EXPECT_EQ(http_get(request_for(web.url("/missing")), sink),
            DownloadResult(std::unexpected(std::string("the web server answered 404"))));
  // The server closes after 2 of 6 bytes. Status and begin were fine by then, so the reason has to
  // be libcurl's own text.
  const auto short_body = http_get(request_for(web.url("/short")), sink);
  ASSERT_FALSE(short_body);
  EXPECT_NE(short_body.error().find("closed"), std::string::npos) << short_body.error();
}

TEST(HttpGet, ACancelEndsAStalledTransfer) {
  // Declared before the server, so it outlives the callback that sets it.
  std::atomic<bool> cancel{false};
  testkit::HttpServer web;
  // After 3 bytes the flag is set and nothing more arrives, so the cancel must be noticed without
  // another body block. If it were missed, the request would end at its 30 s limit with a
  // different error.
  web.answer("/f", testkit::HttpAnswer("abcdef").stalled_after(3, [&] { cancel.store(true); }));
  HttpRequest request = request_for(web.url("/f"));
  request.cancel = &cancel;
  Recording sink;
  EXPECT_EQ(http_get(request, sink), DownloadResult(std::unexpected(std::string(kCancelled))));
}

}  // namespace
}  // namespace client::download
