/*
 * Checks the line protocol from reading requests to writing replies, mostly with tables of cases
 * run in a loop under SCOPED_TRACE, which names the failing row. Parsed values are often compared
 * as compact text from to_text, so a change from 2.0 to 2 shows up. The malformed lines pin the
 * error kind and the reported column as well as the refusal. The tests share no state, and the
 * numbers they expect follow from the depth limit and from byte positions in the literals.
 */
#include "devctrl/protocol.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace devctrl::protocol {
namespace {

// Reads a line that must be valid, with connection 3 and request number 9 for callers to check.
// ASSERT macros need a function returning void, so a failure is recorded with EXPECT and an empty
// request returned, which avoids dereferencing an expected that holds an error.
ControlRequest parsed(std::string_view line) {
  auto request = parse_request(line, 3, 9);
  EXPECT_TRUE(request.has_value()) << line << ": " << (request ? "" : request.error().text());
  return request ? *request : ControlRequest{};
}

TEST(ControlParse, RequestsThatRead) {
  struct Case {
    std::string_view line;
    std::string_view cmd;
    std::string_view id;    // compact JSON
    std::string_view args;  // compact JSON
  };
  // In the last row 18446744073709551616 is one more than 64 unsigned bits hold, so the parser
  // falls back to floating point and the text shows an exponent. Its id of null reads the same as
  // an absent one.
  const Case cases[] = {
      {R"({"cmd":"PING","id":7})", "ping", "7", "{}"},
      {R"({"cmd":"ping"})", "ping", "null", "{}"},
      {R"(  {"id":"x","cmd":"Wait_For","b":[1,2.0],"a":-3}  )", "wait_for", R"("x")", R"({"a":-3,"b":[1,2.0]})"},
      {R"({"cmd":"ÄÖ-Ab","id":{"n":1}})", "ÄÖ-ab", R"({"n":1})", "{}"},  // only A to Z are lowered
      {R"({"cmd":"x","k":1,"k":2,"cmd":"y"})", "y", "null", R"({"k":2})"},  // the last of a repeated name wins
      {R"({"cmd":"x","id":null,"big":18446744073709551616})", "x", "null", R"({"big":1.8446744073709552e+19})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto request = parsed(c.line);
    EXPECT_EQ(request.cmd, c.cmd);
    EXPECT_EQ(to_text(request.id), c.id);
    EXPECT_EQ(to_text(request.args), c.args);
    EXPECT_EQ(request.conn, 3u);
    EXPECT_EQ(request.seq, 9u);
  }
}

TEST(ControlParse, LinesThatDoNotRead) {
  struct Case {
    std::string_view line;
    RequestErrorKind kind;
  };
  // A cmd of the wrong type counts as no cmd, while valid JSON that is not an object counts as
  // NotJson.
  const Case cases[] = {
      {R"({"cmd":5,"id":1})", RequestErrorKind::NoCmd},
      {R"({"id":1})", RequestErrorKind::NoCmd},
      {R"({"cmd":null})", RequestErrorKind::NoCmd},
      {R"([{"cmd":"ping"}])", RequestErrorKind::NotJson},
      {R"("ping")", RequestErrorKind::NotJson},
      {R"({"cmd":"ping"} {"cmd":"ping"})", RequestErrorKind::NotJson},
      {R"({"cmd":"ping"} x)", RequestErrorKind::NotJson},
      {R"({"cmd":"ping",})", RequestErrorKind::NotJson},
      {R"({"cmd":"ping"} // note)", RequestErrorKind::NotJson},
      {"", RequestErrorKind::NotJson},
      // Numbers beyond 64-bit floating point are a fault of the line, not of the program.
      {R"({"cmd":"x","v":1e400})", RequestErrorKind::NotJson},
      {R"({"cmd":"x","v":[-1.5e999]})", RequestErrorKind::NotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto request = parse_request(c.line, 1, 1);
    // Ends the test on a line that was accepted, since error() below has no meaning for a request
    // that was read.
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().kind, c.kind);
    if (c.kind == RequestErrorKind::NoCmd) {
      EXPECT_EQ(request.error().text(), "the request has no cmd");
    } else {
      EXPECT_TRUE(request.error().text().starts_with("the request is not JSON: ")) << request.error().text();
      // The place comes from different sources: the library's own message for broken syntax, a
      // second read for overflowing numbers, and the column count of parse_request for a value
      // that is no object.
      EXPECT_NE(request.error().text().find("line 1, column"), std::string::npos) << request.error().text();
    }
  }
}

// Fifteen bytes stand before 1e400 and the number takes five, so the reader has taken 20 bytes
// when it gives up; the column is that of the number's last digit.
TEST(ControlParse, NumberOverflowNamesItsPlace) {
  const auto request = parse_request(R"({"cmd":"x","v":1e400})", 1, 1);
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().text(), "the request is not JSON: number overflow parsing '1e400' at line 1, column 20");
}

// The object is level 1 and 16 bytes stand before the first square bracket. The 128th of these, at
// offset 16 + 127 = 143, opens level 129, which is column 144. The check returns there, so the
// parser does not see the 100000 brackets.
TEST(ControlParse, DeepNestingIsRefusedNotRecursed) {
  const std::string deep = R"({"cmd":"x","id":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto request = parse_request(deep, 1, 1);
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().text(), "the request is not JSON: recursion limit exceeded at line 1, column 144");

  // Brackets inside strings do not count, and the limit itself still reads.
  const std::string in_text = R"({"cmd":"x","s":")" + std::string(1000, '[') + R"(\""})";
  EXPECT_TRUE(parse_request(in_text, 1, 1).has_value());
  // The object takes one level and the arrays kMaxDepth - 1, together exactly the 128 allowed.
  const std::string at_limit = R"({"cmd":"x","a":)" + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "}";
  EXPECT_TRUE(parse_request(at_limit, 1, 1).has_value());
}

// A reply line is any JSON value, read under the same depth limit and with the same fault texts.
TEST(ControlParse, ValuesOfAnyKind) {
  // The LF at the end is plain JSON white space, so a reply line can be passed with its line end.
  EXPECT_EQ(parse_value("[1, 2.0, -3]\n"), Json::parse("[1, 2.0, -3]"));
  EXPECT_EQ(parse_value("\"text\""), Json("text"));
  const auto deep = parse_value(std::string(200, '['));
  ASSERT_FALSE(deep.has_value());
  // No object surrounds the brackets here, so the 129th byte is the one that goes too deep.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1, column 129");
  const auto overflow = parse_value("[1e400]");
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error(), "number overflow parsing '1e400' at line 1, column 6");
  const auto cut = parse_value(R"({"ok":tru)");
  ASSERT_FALSE(cut.has_value());
  // The text has nine bytes and ends inside the word true, so the fault is at column 10. Just the
  // start is compared, because the rest is the library's wording.
  EXPECT_TRUE(cut.error().starts_with("parse error at line 1, column 10")) << cut.error();
}

TEST(ControlArgs, GettersTakeOnlyTheirOwnType) {
  // Two adjacent raw strings form one line of JSON; the split is for width and adds no byte.
  const auto request = parsed(
      R"({"cmd":"x","id":1,"s":"text","t":true,"zero":0,"three":3,"three_f":3.0,"neg":-1,"e":1e2,)"
      R"("half":2.5,"s3":"3","s25":"  2.5 ","word":"abc","inf":"-Infinity","nan":"NaN","tiny":1e-50,)"
      R"("huge":"1e400","arr":[1]})");
  struct Case {
    std::string_view name;
    std::optional<std::string> str;
    std::optional<bool> boolean;
    std::optional<std::uint64_t> u64;
    std::optional<float> f32;
    std::optional<double> number;
  };
  // Empty braces stand for an empty optional, so each row also states which getters must refuse
  // the member. The row "tiny" differs by width: 1e-50 is zero as a float but survives as a
  // double. The row "huge" is a string, for as a JSON number 1e400 would have failed the whole
  // line.
  const Case cases[] = {
      {"s", "text", {}, {}, {}, {}},
      {"t", {}, true, {}, {}, {}},
      {"zero", {}, {}, 0, 0.0f, 0.0},
      {"three", {}, {}, 3, 3.0f, 3.0},
      {"three_f", {}, {}, {}, 3.0f, 3.0},
      {"neg", {}, {}, {}, -1.0f, -1.0},
      {"e", {}, {}, {}, 100.0f, 100.0},
      {"half", {}, {}, {}, 2.5f, 2.5},
      {"s3", "3", {}, {}, {}, 3.0},
      {"s25", "  2.5 ", {}, {}, {}, 2.5},
      {"word", "abc", {}, {}, {}, {}},
      {"inf", "-Infinity", {}, {}, {}, -HUGE_VAL},
      {"tiny", {}, {}, {}, 0.0f, 1e-50},
      {"huge", "1e400", {}, {}, {}, HUGE_VAL},
      {"arr", {}, {}, {}, {}, {}},
      {"cmd", {}, {}, {}, {}, {}},  // taken out of the arguments
      {"id", {}, {}, {}, {}, {}},
      {"absent", {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request_str(request, c.name), c.str);
    EXPECT_EQ(request_bool(request, c.name), c.boolean);
    EXPECT_EQ(request_u64(request, c.name), c.u64);
    EXPECT_EQ(request_f64(request, c.name), c.f32);
    EXPECT_EQ(request_number(request, c.name), c.number);
    // request_value takes any type, so it is empty just for the two names taken out by
    // parse_request and the one that was not sent.
    EXPECT_EQ(request_value(request, c.name).has_value(), c.name != "cmd" && c.name != "id" && c.name != "absent");
  }
  // Kept out of the table because a NaN is not equal to itself and EXPECT_EQ would fail on the
  // right answer.
  const auto nan = request_number(request, "nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // A value 32-bit floats cannot hold exactly is rounded to the nearest one.
  EXPECT_EQ(request_f64(parsed(R"({"cmd":"x","v":0.1})"), "v"), 0.1f);
}

TEST(ControlArgs, DecimalText) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1", 1.0},      {"+1.5", 1.5},     {"-0.25", -0.25},  {"1.", 1.0},       {".5", 0.5},
      {"1e3", 1000.0}, {"1E-2", 0.01},    {"-2e+1", -20.0},  {" \t7\n", 7.0},   {"inf", HUGE_VAL},
      {"+INF", HUGE_VAL}, {"infinity", HUGE_VAL}, {"1e-400", 0.0}, {"\u00a02.5\u2003", 2.5}, {"\u3000-1\u0085", -1.0},
      {"2.5\u200b", {}},  // a zero-width space is no white space
      {"", {}},        {" ", {}},         {".", {}},         {"e5", {}},        {"1e", {}},
      {"1e+", {}},     {"+-1", {}},       {"0x10", {}},      {"1 2", {}},       {"infinit", {}},
      {"nan(1)", {}},  {"1,5", {}},       {"--1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_decimal(c.text), c.value);
  }
  // The word reader has the same grammar on the text as it is: what needs trimming is no number there.
  const Case words[] = {{"4", 4.0}, {"-2.5e1", -25.0}, {"NaN", {}}, {" 4", {}}, {"4 ", {}}, {"\u00a01", {}}, {"", {}}};
  for (const auto& c : words) {
    SCOPED_TRACE(c.text);
    // The empty value in the NaN row is a placeholder that is not compared. value_or(0.0) turns a
    // missing result into a plain test failure.
    if (c.text == "NaN") {
      EXPECT_TRUE(std::isnan(read_decimal_word(c.text).value_or(0.0)));
    } else {
      EXPECT_EQ(read_decimal_word(c.text), c.value);
    }
  }
}

TEST(ControlReplies, WrittenInByteOrderOfNames) {
  struct Case {
    std::string_view name;
    ControlReply reply;
    std::string_view line;
  };
  // Upper case sorts before lower case in byte order, hence B ahead of a. In the row "result
  // overrides ok" the reply succeeded, yet the result's own ok is what gets written. The with_
  // calls chain straight on the temporary from make_reply because they accept rvalues only.
  const Case cases[] = {
      {"object result", make_reply(4, Json::object({{"lines", Json::array({"a"})}})), R"({"id":4,"lines":["a"],"ok":true})"},
      {"plain result", make_reply("x", Json(42)), R"({"id":"x","ok":true,"value":42})"},
      {"null result", make_reply(1, Json(nullptr)), R"({"id":1,"ok":true,"value":null})"},
      {"array result", make_reply(1, Json::array({1, 2})), R"({"id":1,"ok":true,"value":[1,2]})"},
      {"error", make_reply(nullptr, std::unexpected(std::string("the request has no cmd"))),
       R"({"error":"the request has no cmd","id":null,"ok":false})"},
      {"result overrides ok", make_reply(2, Json::object({{"ok", "maybe"}, {"B", 1}, {"a", 2}})),
       R"({"B":1,"a":2,"id":2,"ok":"maybe"})"},
      {"number forms kept", make_reply(Json(3.0), Json::object({{"u", 3}, {"f", 3.0}, {"n", -3}})),
       R"({"f":3.0,"id":3.0,"n":-3,"ok":true,"u":3})"},
      {"members added to an error",
       make_reply(5, std::unexpected(std::string("no"))).with_flag("timeout", true).with_texts("mismatches", std::vector<std::string>{"a", "b"}),
       R"({"error":"no","id":5,"mismatches":["a","b"],"ok":false,"timeout":true})"},
      {"a member replaced", make_reply(6, Json::object({{"observed", 1}})).with_value("observed", Json::object({{"x", 2}})),
       R"({"id":6,"observed":{"x":2},"ok":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_reply(c.reply), c.line);
  }
}

TEST(ControlReplies, TextThatIsNotUtf8IsReplacedNotRefused) {
  const auto reply = make_reply(1, Json::object({{"name", std::string("bad\xff\xfe-end")}}));
  // Each of the two bad bytes becomes its own U+FFFD, which is ef bf bd in UTF-8, and the text
  // around them stays.
  EXPECT_EQ(write_reply(reply), "{\"id\":1,\"name\":\"bad\xef\xbf\xbd\xef\xbf\xbd-end\",\"ok\":true}");
  // c3 opens a two-byte character that the text ends without finishing; it becomes one replacement
  // character between the JSON quotes.
  EXPECT_EQ(to_text(Json(std::string("\xc3"))), "\"\xef\xbf\xbd\"");
}

TEST(ControlHelpers, Base64AndJoinLines) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view text;
  };
  // The lengths cover each padding: one byte over a multiple of three gives two equals signs, two
  // give one, none gives none. The last two rows reach the slash and the plus of the standard
  // alphabet: fb ef splits into 62, 62 and 60, written ++8 and then padded.
  const Case cases[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xFF, 0xFE, 0xFD, 0x00}, "//79AA=="},
      {{0xFB, 0xEF}, "++8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_encode(c.bytes), c.text);
  }

  const std::vector<std::string> none;
  const std::vector<std::string> one = {"only"};
  const std::vector<std::string> three = {"a", "", "c"};
  EXPECT_EQ(join_lines(none), "");
  EXPECT_EQ(join_lines(one), "only");
  // The empty middle text keeps its place as an empty line.
  EXPECT_EQ(join_lines(three), "a\n\nc");
}

TEST(ControlJson, EqualityKeepsNumberFormsApart) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // 1e2 equals 100.0 but not 100, because an exponent makes the parser store floating point even
  // for a whole number. Object members may come in any order in the text, since objects are kept
  // sorted by name.
  const Case cases[] = {
      {"3", "3", true},         {"3", "3.0", false},        {"-3", "-3", true},     {"-3", "-3.0", false},
      {"0.0", "-0.0", true},      {"1e2", "100.0", true}, {"1e2", "100", false},
      {"[1,2]", "[1,2]", true}, {"[1,2]", "[2,1]", false},  {"[1]", "[1.0]", false},
      {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},           {R"({"a":1})", R"({"b":1})", false},
      {"null", "false", false}, {R"("1")", "1", false},     {"true", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(json_equal(Json::parse(c.a), Json::parse(c.b)), c.equal);
    // The same pair the other way round, as equality must not depend on which side holds which
    // form.
    EXPECT_EQ(json_equal(Json::parse(c.b), Json::parse(c.a)), c.equal);
  }
  // A value made in code as a signed integer is still the non-negative integer form when it is one.
  EXPECT_TRUE(json_equal(Json(std::int64_t{3}), Json::parse("3")));
  // Being stored as signed does not loosen the rule: an integer 3 still differs from 3.0.
  EXPECT_FALSE(json_equal(Json(std::int64_t{3}), Json::parse("3.0")));
}

}  // namespace
}  // namespace devctrl::protocol

// Stands outside the namespaces above, so the function is named in full.
TEST(ControlJson, FloatsWidenAndNonFiniteBecomesNull) {
  EXPECT_TRUE(devctrl::finite_or_null(std::numeric_limits<float>::quiet_NaN()).is_null());
  EXPECT_TRUE(devctrl::finite_or_null(-std::numeric_limits<float>::infinity()).is_null());
  // Widened before writing: the float 0.1f prints as its own double, not as the decimal 0.1.
  EXPECT_EQ(devctrl::finite_or_null(0.1f).get<double>(), static_cast<double>(0.1f));
  // A whole number stays in floating point form, so json_equal keeps it apart from the integer 3.
  EXPECT_TRUE(devctrl::finite_or_null(3.0f).is_number_float());
}
