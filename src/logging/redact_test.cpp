#include "logging/redact.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace logging {
namespace {

TEST(Redact, MasksSecretValues) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      // field form and its quoted debug form
      {"set password=hunter2 now", "set password=*** now"},
      {"auth password=\"two words\" ok", "auth password=\"***\" ok"},
      {"g_password: alpha beta", "g_password: *** beta"},
      // console and configuration forms
      {"set rcon_password \"my secret\"", "set rcon_password \"***\""},
      {"seta sv_privatePassword abc", "seta sv_privatePassword ***"},
      {"PASSWORD=abc", "PASSWORD=***"},
      {"cdkey ABCD-1234", "cdkey ***"},
      {"cd_key='x y'", "cd_key='***'"},
      {"my_passwd=p", "my_passwd=***"},
      // JSON, and JSON inside a debug-formatted string
      {R"({"password":"s3cret","user":"bob"})", R"({"password":"***","user":"bob"})"},
      {R"(line="{\"password\":\"s3cret\"}")", R"(line="{\"password\":\"***\"}")"},
      // a quoted secret holding an escaped quote is masked whole, not up to its first inner quote
      {R"(password="a\"b" next)", R"(password="***" next)"},
      {R"(line="{\"password\":\"a\\\"b\"}")", R"(line="{\"password\":\"***\"}")"},
      {R"(password="a\\" next)", R"(password="***" next)"},
      // the unquoted value stops at a comma, a quote or a backslash
      {"password=abc,next", "password=***,next"},
      // two keys in one line
      {"password=a cdkey=b", "password=*** cdkey=***"},
      // rcon: the first argument is the password, whatever it is
      {"rcon secret status", "rcon *** status"},
      {"RCON kick", "RCON ***"},
      {"cmd: rcon x", "cmd: rcon ***"},
      // connect: the second argument is the password, the address stays
      {"connect 10.0.0.1:28960 letmein", "connect 10.0.0.1:28960 ***"},
      {"connect \"10.0.0.1\" \"pw\"", "connect \"10.0.0.1\" \"***\""},
      {"connect localhost pw", "connect localhost ***"},
      {"connect game.example.org pw", "connect game.example.org ***"},
      {"connect [::1]:28960 pw", "connect [::1]:28960 ***"},
      {"connect 'lanbox' pw", "connect 'lanbox' ***"},
      {"connect lanbox pw", "connect lanbox ***"},  // a bare LAN host name is still a server
      // a connect request as it travels: the sixth argument is the password, the name stays
      {"connect 12 28 4567 1 \"Player\" \"hunter2\"", "connect 12 28 4567 1 \"Player\" \"***\""},
      {"connect 12 28 4567 1 \"\" \"hunter2\"", "connect 12 28 4567 1 \"\" \"***\""},
      {"connect 12 28 4567 1 \"two words\" \"pass word\" x", "connect 12 28 4567 1 \"two words\" \"***\" x"},
      {"connect 1 28 2 3 name pw", "connect 1 28 2 3 name ***"},
      // ... and as a field of a log line, its quotes escaped
      {"bytes=\"\xEF\xBF\xBD" "connect 12 28 4567 1 \\\"n\\\" \\\"pw\\\"\" from=1.2.3.4:5",
       "bytes=\"\xEF\xBF\xBD" "connect 12 28 4567 1 \\\"n\\\" \\\"***\\\"\" from=1.2.3.4:5"},
      {"\xEF\xBF\xBD\xEF\xBF\xBD" "connect 1 28 2 3 \"n\" \"pw\"", "\xEF\xBF\xBD\xEF\xBF\xBD" "connect 1 28 2 3 \"n\" \"***\""},
      // a remote-console request as it travels, its marker bytes made printable
      {"\xEF\xBF\xBD\xEF\xBF\xBD" "rcon \"pass word\" status", "\xEF\xBF\xBD\xEF\xBF\xBD" "rcon \"***\" status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Redacted r = redact(c.in);
    EXPECT_EQ(r.text(), c.out);
    EXPECT_TRUE(r.is_masked());
  }
}

TEST(Redact, LeavesTextWithoutSecretsAlone) {
  const std::string_view cases[] = {
      "",
      "plain line without anything",
      "password",                        // key at the very end: nothing to mask
      "password=  ",                     // only separators after it
      "connect 10.0.0.1:28960",          // only the address
      "connect 1 28 2 3 \"name\"",        // a request without a password
      "connect refused: protocol mismatch",   // prose: no server named, so no password follows
      "connect with a bad challenge refused",
      "connect to nobody answered in time",
      "connect never answered after 40 sends",
      "connect reply from an address other than the server's",
      "connect packet that does not fit the state",
      "connect in a match is refused here",
      "M5 connect and play",
      "could not connect to the server",
      "connect 1 28 2 3 \"name\" \"\"",   // ... or with an empty one
      "server::rcon: command received",  // a target, not a command
      "cl.connect x y",
      "--connect 1.2.3.4 pw",
      "/rcon x",
      "{rcon x",
      "pass word=abc",
      "passwor=abc",
      "caf\xc3\xa9 \xff\xfe bytes",
  };
  for (std::string_view in : cases) {
    SCOPED_TRACE(in);
    const Redacted r = redact(in);
    EXPECT_FALSE(r.is_masked());
    // The very same bytes, not a copy.
    EXPECT_EQ(r.text().data(), in.data());
    EXPECT_EQ(r.text().size(), in.size());
  }
}

TEST(Redact, SingleColonDoesNotProtectRcon) {
  EXPECT_EQ(redact("a:rcon x").text(), "a:rcon ***");
}

TEST(Redact, ValueSpan) {
  using Span = std::optional<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::string_view text;
    std::size_t pos;
    Span span;
  };
  const Case cases[] = {
      {"k=v", 1, Span{{2, 3}}},
      {"k = \"a b\" c", 1, Span{{5, 8}}},
      {"k 'unterminated", 1, Span{{3, 15}}},
      {"k=\"\"", 1, std::nullopt},           // empty quoted value
      {"k=,", 1, std::nullopt},              // stops at once
      {"k", 1, std::nullopt},                // end of text
      {"k:\\\"v\\\"", 1, Span{{4, 5}}},      // escaped quotes: the backslash stays outside
      {"k=\"v' w\"", 1, Span{{3, 7}}},       // the other quote character is part of the value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_span(c.text, c.pos), c.span);
  }
}

}  // namespace
}  // namespace logging
