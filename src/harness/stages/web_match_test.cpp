// The report line reader of the browser stages.
#include "harness/stages/web_match.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/descriptor.h"
#include "testkit/http_server.h"

namespace harness::web_match {
namespace {

// Runs the reader on the test's own thread, so the input must be complete and the write end closed
// before the call.
TEST(WebMatch, ReportLinesAreSentAndTheChannelClosesAtTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::Fd read_end(ends[0]);
  platform::Fd write_end(ends[1]);
  // Three lines count: the JSON one, the one with nothing after the space, and "last", which has
  // no line feed. "REPORT\r" lacks the space and "xREPORT y" does not begin with the word, so both
  // are dropped.
  const std::string output = "starting\nREPORT {\"fps\":60}\nREPORT \nREPORT\r\nxREPORT y\nREPORT last";
  ASSERT_EQ(::write(write_end.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
  // A pipe reports its end only once the write end is closed; left open, the reader would wait
  // forever.
  write_end.reset();
  // Nothing receives until the reader has returned, so the channel needs room for all three lines.
  auto channel = std::make_shared<util::Channel<std::string>>(8);
  report_reader(std::move(read_end), channel);
  std::vector<std::string> sent;
  while (auto line = channel->recv()) sent.push_back(std::move(*line));
  EXPECT_EQ(sent, (std::vector<std::string>{"{\"fps\":60}", "", "last"}));
}

}  // namespace
}  // namespace harness::web_match

namespace harness::web_match {
namespace {

// Checks the round trip through the channel first, then the body rules of http_post directly.
TEST(WebMatch, ControlPostsReadTheAnswersBody) {
  testkit::HttpServer page;
  page.answer("/control", testkit::HttpAnswer(R"({"ok":true})"));
  auto channel = std::make_shared<util::Channel<util::Result<std::string>>>(1);
  post_control(R"({"cmd":"state"})", channel, page.port());
  // post_control was called here and not on a thread, so its outcome must already be in the
  // channel and no waiting is needed.
  const auto outcome = channel->try_recv();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value()) << outcome->error().message;
  EXPECT_EQ(**outcome, R"({"ok":true})");

  struct Case {
    std::string label;
    testkit::HttpAnswer answer;
    std::string outcome;  // the body, or the failure's text
  };
  // The length decides where the body ends: "abczzz" with length 3 gives "abc", while "abc" with
  // length 10 is a failure.
  const Case cases[] = {
      {"an error status still has its body", testkit::HttpAnswer("no such command").with_status(500), "no such command"},
      {"bytes past the length are cut", testkit::HttpAnswer("abc").with_extra("zzz"), "abc"},
      {"no length: up to the close", testkit::HttpAnswer("abc").with_length(""), "abc"},
      {"a length that lies", testkit::HttpAnswer("abc").with_length("10"),
       "the HTTP body is shorter than its Content-Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::HttpServer web;
    web.answer("/control", c.answer);
    const auto posted = http_post("/control", "{}", web.port());
    EXPECT_EQ(posted ? *posted : posted.error().message, c.outcome);
  }
  // Nothing is expected to listen on port 1, so the connect itself fails and the system's text
  // comes back unchanged.
  const auto refused = http_post("/control", "{}", 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Connection refused");
}

}  // namespace
}  // namespace harness::web_match
