/*
 * Compares whole formatted lines, byte for byte, with the text that readers of the log get:
 * labels, time, each kind of field value, spans and messages. The last two tests cover the step
 * after formatting, in which invalid UTF-8 is replaced and secrets are masked, and also check by
 * pointer that unchanged text is not copied. A fixed time keeps the expected lines constant.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logging/consumer.h"

namespace logging {
namespace {

using namespace std::chrono_literals;

// 2024-03-05T06:07:08.000009Z
const std::chrono::system_clock::time_point kTime{std::chrono::seconds(1709618828) + 9us};

// Returns a copy because the line lives in the event's own buffer, which ends with this function.
std::string line_of(Level level, std::string_view message, std::initializer_list<Field> fields,
                    std::string_view spans = {}, std::chrono::system_clock::time_point time = kTime) {
  const Event event(level, "server::netsv", message, std::span(fields.begin(), fields.size()), time, spans);
  return std::string(event.line());
}

TEST(LineFormat, LevelsAndTime) {
  struct Case {
    Level level;
    std::string_view line;
  };
  const Case cases[] = {
      {Level::Trace, "2024-03-05T06:07:08.000009Z TRACE server::netsv: m\n"},
      {Level::Debug, "2024-03-05T06:07:08.000009Z DEBUG server::netsv: m\n"},
      {Level::Info, "2024-03-05T06:07:08.000009Z  INFO server::netsv: m\n"},
      {Level::Warn, "2024-03-05T06:07:08.000009Z  WARN server::netsv: m\n"},
      {Level::Error, "2024-03-05T06:07:08.000009Z ERROR server::netsv: m\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_of(c.level, "m", {}), c.line);
  // The last microsecond before a new second: all six digits are filled, and the second must still
  // be 0. The date also jumps back from 2024, so the cached one has to be replaced.
  EXPECT_EQ(line_of(Level::Info, "m", {}, {}, std::chrono::system_clock::time_point{999999us}),
            "1970-01-01T00:00:00.999999Z  INFO server::netsv: m\n");
  // The cached date of one second must not leak into the next.
  EXPECT_EQ(line_of(Level::Info, "m", {}, {}, kTime + 1s), "2024-03-05T06:07:09.000009Z  INFO server::netsv: m\n");
}

// Text, including paths, is quoted and escaped, while Display values go out as they are, even with
// quotes inside. An optional is written as its value, or as none when it is empty.
TEST(LineFormat, FieldValues) {
  const std::string owned = "owned";
  const std::filesystem::path path = "/tmp/a b";
  const std::optional<int> absent;
  struct Case {
    Field field;
    std::string_view written;
  };
  const Case cases[] = {
      {{"s", "plain"}, "s=\"plain\""},
      {{"s", owned}, "s=\"owned\""},
      {{"s", ""}, "s=\"\""},
      {{"q", "say \"hi\" \\o/"}, R"(q="say \"hi\" \\o/")"},
      {{"c", "a\tb\rc\nd"}, R"(c="a\tb\rc\nd")"},
      {{"c", "bell\x07 esc\x1b del\x7f"}, R"(c="bell\u{7} esc\u{1b} del\u{7f}")"},
      // C1 controls are control characters too; other characters led by the same byte are not
      {{"c", "nel\xc2\x85 csi\xc2\x9b first\xc2\x80 nbsp\xc2\xa0"},
       "c=\"nel\\u{85} csi\\u{9b} first\\u{80} nbsp\xc2\xa0\""},
      {{"c", "cut\xc2"}, "c=\"cut\xc2\""},
      {{"u", "caf\xc3\xa9"}, "u=\"caf\xc3\xa9\""},
      {{"d", Display{"1.2.3.4:28960"}}, "d=1.2.3.4:28960"},
      {{"d", Display{"has \"quotes\""}}, "d=has \"quotes\""},
      {{"i", -42}, "i=-42"},
      {{"u", std::uint64_t{18446744073709551615ull}}, "u=18446744073709551615"},
      {{"f", 1.5}, "f=1.5"},
      {{"b", true}, "b=true"},
      {{"b", false}, "b=false"},
      {{"p", path}, "p=\"/tmp/a b\""},
      {{"o", absent}, "o=none"},
      {{"o", std::optional<int>(3)}, "o=3"},
  };
  // The expected text covers the whole line, so a stray space or a missing line feed fails as
  // well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(line_of(Level::Warn, "m", {c.field}),
              "2024-03-05T06:07:08.000009Z  WARN server::netsv: m " + std::string(c.written) + "\n");
  }
}

// Only text fields are escaped; quotes in a message stay bare. Spans arrive already rendered, each
// ending in a colon, and stand between the level and the target. With an empty message the fields
// follow the target directly, with one space and not two.
TEST(LineFormat, MessageFieldsAndSpans) {
  struct Case {
    std::string_view message;
    std::vector<Field> fields;
    std::string_view spans;
    std::string_view rest;  // after the level label
  };
  const Case cases[] = {
      {"dropped packet", {{"reason", "frag-short"}, {"from", Display{"1.2.3.4"}}}, "",
       "server::netsv: dropped packet reason=\"frag-short\" from=1.2.3.4"},
      {"", {{"a", 1}, {"b", 2}}, "", "server::netsv: a=1 b=2"},
      {"msg with \"quotes\"", {}, "", "server::netsv: msg with \"quotes\""},
      {"m", {{"n", 1}}, "server_frame{frame=7}:", "server_frame{frame=7}: server::netsv: m n=1"},
      {"m", {}, "outer{a=\"x y\" b=2}:inner:", "outer{a=\"x y\" b=2}:inner: server::netsv: m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    const Event event(Level::Warn, "server::netsv", c.message, c.fields, kTime, c.spans);
    EXPECT_EQ(event.line(), "2024-03-05T06:07:08.000009Z  WARN " + std::string(c.rest) + "\n");
  }
}

TEST(LineFormat, MaskedLineIsValidUtf8WithSecretsMasked) {
  const Event plain(Level::Info, "orvik::console", "hello", {}, kTime);
  // Comparing addresses and not contents is the point: equal text in a second buffer would mean a
  // needless copy.
  EXPECT_EQ(plain.masked_line().data(), plain.line().data());  // nothing to do: the same buffer

  // The literal is split before each "b" because b is a hex digit and would be read as part of the
  // escape. The bytes ff and fe are each invalid on their own, while e2 82 is one character cut
  // short.
  const Field fields[] = {{"cmd", "rcon_password \"x y\""}, {"raw", Display{"a\xff\xfe" "b\xe2\x82"}}};
  const Event event(Level::Info, "orvik::console", "typed", fields, kTime);
  // Masking sees the finished line, where the quotes inside the field are already escaped, so the
  // stars stand between \" and \" and the closing quote of the field survives. There are three
  // replacement characters: one each for ff and fe, and a single one for the cut pair.
  EXPECT_EQ(event.masked_line(),
            "2024-03-05T06:07:08.000009Z  INFO orvik::console: typed cmd=\"rcon_password \\\"***\\\"\" "
            "raw=a\xef\xbf\xbd\xef\xbf\xbd" "b\xef\xbf\xbd\n");
}

// The lengths vary so that the bad byte comes first, last, or after a longer stretch of ASCII, and
// one valid text has a two-byte character in the middle.
TEST(Utf8, ValidTextIsKeptInvalidBytesReplaced) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"short", "short"},
      {"sixteen ascii ch", "sixteen ascii ch"},
      {"more than eight \xc3\xa9 then valid", "more than eight \xc3\xa9 then valid"},
      {"more than eight \xff then bad", "more than eight \xef\xbf\xbd then bad"},
      {"\x80", "\xef\xbf\xbd"},
      {"eight ch\xe2\x82", "eight ch\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // Prints the input with its bytes escaped, so that invalid ones stay readable in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::string scratch;
    const std::string_view out = to_valid_utf8(c.in, scratch);
    EXPECT_EQ(out, c.out);
    // Holds in both directions: valid input must come back at its own address, and repaired text
    // must not.
    EXPECT_EQ(out.data() == c.in.data(), c.in == c.out);  // valid text is handed back, not copied
  }
}

}  // namespace
}  // namespace logging
