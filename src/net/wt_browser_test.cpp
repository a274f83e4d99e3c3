// The endpoint against a real browser: headless Chromium opens a session on a page that this test serves,
// with the endpoint's made certificate pinned by its hash. Run alone with `ctest -R WtBrowser`.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "net/wt.h"
#include "testkit/browser.h"
#include "util/base64.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// The page's side of the exchange; every step waits for the one before. It answers the endpoint's first
// datagram on a stream of its own, reports the size and byte sum of the first stream message it gets on a
// datagram, and closes the session when told to. Datagrams may be lost, so each side repeats its datagram
// until the answer shows it arrived.
constexpr std::string_view kPage = R"(<!doctype html><meta charset="utf-8"><title>wt</title><script>
const log = (...a) => console.log('wt-page:', ...a);
const enc = (t) => new TextEncoder().encode(t);
const dec = (b) => new TextDecoder().decode(b);
(async () => {
  try {
    const hash = Uint8Array.from(atob('@HASH@'), (c) => c.charCodeAt(0));
    const wt = new WebTransport('@URL@', {serverCertificateHashes: [{algorithm: 'sha-256', value: hash}]});
    await wt.ready;
    log('ready');
    const out = wt.datagrams.writable.getWriter();
    const dgrams = wt.datagrams.readable.getReader();
    const streams = wt.incomingUnidirectionalStreams.getReader();
    // Datagrams may be lost: greet until the endpoint's first datagram arrives.
    let greeted = false;
    const greet = (async () => {
      while (!greeted) {
        await out.write(enc('hello'));
        await new Promise((done) => setTimeout(done, 200));
      }
    })();
    const first = dec((await dgrams.read()).value);
    greeted = true;
    await greet;
    const s = await wt.createUnidirectionalStream();
    const w = s.getWriter();
    await w.write(enc('echo:' + first));
    await w.close();
    const incoming = (await streams.read()).value.getReader();
    let size = 0, sum = 0;
    for (;;) {
      const {value, done} = await incoming.read();
      if (done) break;
      size += value.length;
      for (const b of value) sum = (sum + b) % 65521;
    }
    let told = false;
    const tell = (async () => {
      while (!told) {
        await out.write(enc('stream:' + size + ':' + sum));
        await new Promise((done) => setTimeout(done, 200));
      }
    })();
    for (;;) {
      const t = dec((await dgrams.read()).value);
      if (t === 'close') break;
    }
    told = true;
    await tell;
    wt.close();
    await wt.closed;
    log('closed');
  } catch (e) {
    log('error', String(e));
  }
})();
</script>)";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Got {
  std::string text;
  Address from;
};

// The next inbox entry, waiting up to `timeout` of real time; tests bound every wait.
std::optional<Got> next(WtEndpoint& endpoint, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> buffer(kRecvBufferBytes);
  const auto got = endpoint.recv(buffer, timeout);
  if (!got || !*got) return std::nullopt;
  return Got{std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>((*got)->size)), (*got)->from};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One framing after the other in one test: two browsers started at once on a loaded machine can each take
// longer than the wait allows.
void exchange_with_browser(const std::filesystem::path& chromium, const std::vector<std::string>& switches) {

  // Bound to every IPv4 address: the dual-stack socket sees the browser mapped, the peer is plain IPv4.
  WtConfig config;
  config.bind = *parse_address("0.0.0.0:0");
  auto started = wt::start(config, std::make_shared<Inbox>());
  ASSERT_TRUE(started) << started.error().text;
  ASSERT_TRUE(started->cert_hash);
  WtEndpoint& endpoint = *started->endpoint;
  const std::string url = "https://127.0.0.1:" + std::to_string(started->local_addr.port) + "/";
  const std::string page =
      replace_all(replace_all(std::string(kPage), "@URL@", url), "@HASH@", util::base64_encode(*started->cert_hash));
  testkit::PageServer server(page);
  auto browser =
      testkit::HeadlessBrowser::open(chromium, "http://127.0.0.1:" + std::to_string(server.port()) + "/", switches);
  ASSERT_TRUE(browser);

  const auto hello = next(endpoint, 60s);
  ASSERT_TRUE(hello) << browser->log();
  EXPECT_EQ(hello->text, "hello");
  const Address peer = hello->from;
  EXPECT_EQ(peer.family, Address::Family::V4) << format_address(peer);
  EXPECT_EQ(format_address(peer).rfind("127.0.0.1:", 0), 0u) << format_address(peer);
  EXPECT_TRUE(endpoint.owns(peer));

  // Repeated greetings still in flight are skipped; the ping is sent again until its echo comes back.
  std::optional<Got> echo;
  const auto echo_deadline = std::chrono::steady_clock::now() + 20s;
  while (!echo && std::chrono::steady_clock::now() < echo_deadline) {
    endpoint.send(peer, bytes_of("ping"));
    for (auto got = next(endpoint, 200ms); got; got = next(endpoint, 1ms)) {
      if (got->text != "hello") {
        echo = std::move(got);
        break;
      }
    }
  }
  ASSERT_TRUE(echo) << browser->log();
  EXPECT_EQ(echo->text, "echo:ping");
  EXPECT_EQ(echo->from, peer);

  // Too large for one datagram: it leaves on a stream of its own.
  std::string large(5'000, '\0');
  unsigned sum = 0;
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>(i * 7 + 3);
    sum = (sum + static_cast<std::uint8_t>(large[i])) % 65521;
  }
  endpoint.send(peer, bytes_of(large));
  std::optional<Got> report;
  for (auto got = next(endpoint, 20s); got && !report; got = next(endpoint, 20s)) {
    if (got->text != "hello") report = std::move(got);
  }
  ASSERT_TRUE(report) << browser->log();
  EXPECT_EQ(report->text, "stream:5000:" + std::to_string(sum));

  std::vector<Address> closed;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (int round = 0; closed.empty() && std::chrono::steady_clock::now() < give_up; ++round) {
    if (round % 4 == 0 && endpoint.owns(peer)) endpoint.send(peer, bytes_of("close"));
    next(endpoint, 50ms);
    closed = endpoint.take_closed();
  }
  EXPECT_EQ(closed, std::vector<Address>{peer}) << browser->log();
  EXPECT_FALSE(endpoint.owns(peer));
  // Reported once: nothing more arrives while the browser finishes.
  next(endpoint, 300ms);
  EXPECT_TRUE(endpoint.take_closed().empty());
}

// The browser's default WebTransport framing, and the later one it offers behind a switch.
TEST(WtBrowser, SessionCarriesDatagramsAndStreamsAndReportsItsCloseOnce) {
  const auto chromium = testkit::find_chromium();
  if (!chromium) GTEST_SKIP() << "no Chromium installed (scripts/setup installs the chromium package)";
  {
    SCOPED_TRACE("default framing");
    exchange_with_browser(*chromium, {});
  }
  {
    SCOPED_TRACE("draft-07 framing");
    exchange_with_browser(*chromium, {"--enable-features=EnableWebTransportDraft07"});
  }
}

}  // namespace
}  // namespace net
