// The report line reader of the browser stages.
#include "harness/stages/web_match.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/descriptor.h"

namespace harness::web_match {
namespace {

TEST(WebMatch, ReportLinesAreSentAndTheChannelClosesAtTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::Fd read_end(ends[0]);
  platform::Fd write_end(ends[1]);
  const std::string output = "starting\nREPORT {\"fps\":60}\nREPORT \nREPORT\r\nxREPORT y\nREPORT last";
  ASSERT_EQ(::write(write_end.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
  write_end.reset();
  auto channel = std::make_shared<util::Channel<std::string>>(8);
  report_reader(std::move(read_end), channel);
  std::vector<std::string> sent;
  while (auto line = channel->recv()) sent.push_back(std::move(*line));
  EXPECT_EQ(sent, (std::vector<std::string>{"{\"fps\":60}", "", "last"}));
}

}  // namespace
}  // namespace harness::web_match
