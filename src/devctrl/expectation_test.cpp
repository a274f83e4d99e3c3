/*
 * Pins down path lookup, operator semantics and the exact wording of mismatches, mostly through
 * tables of JSON texts that are parsed and run through the functions under test. The tables hold
 * the edge cases: missing paths, number forms, numeric strings and values that look like sets of
 * operators but are not. Later tests cover control characters in texts and the observed values
 * reported for each path. Expected texts are compared in full, so a change of wording, spacing or
 * member order in the implementation shows up here.
 */
#include "devctrl/expectation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace devctrl::protocol {
namespace {

// Parsing throws on malformed text, so a typo in a table entry fails the test instead of comparing
// against an empty value.
Json js(std::string_view text) { return Json::parse(text); }

TEST(ControlPaths, Lookup) {
  // The names are chosen to collide with path syntax: a member called "0" beside real arrays, an
  // empty name holding another empty name, and "a.b" beside a nested a and b.
  const Json state = js(R"({"pos":[12,3],"players":[{"name":"bot"}],"0":"zero","":{"":"empty"},"n":5,
                          "deep":{"a.b":1,"a":{"b":2}}})");
  struct Case {
    std::string_view path;
    std::optional<std::string_view> found;  // compact JSON
  };
  // The long index is one above the largest 64-bit value. If the reader wrapped, it would become 0
  // and wrongly find 12. "pos.01" and "pos.+1" both reach index 1.
  const Case cases[] = {
      {"pos.0", "12"},
      {"pos.+1", "3"},
      {"pos.01", "3"},
      {"pos.2", std::nullopt},
      {"pos.-1", std::nullopt},
      {"pos.x", std::nullopt},
      {"pos.", std::nullopt},
      {"pos.+", std::nullopt},
      {"pos. 1", std::nullopt},
      {"pos.18446744073709551616", std::nullopt},
      {"players.0.name", R"("bot")"},
      {"0", R"("zero")"},  // an object member named 0 is reached by name
      {"", R"({"":"empty"})"},
      {".", R"("empty")"},
      {"n.x", std::nullopt},
      {"deep.a.b", "2"},  // a dot always splits, even where a member name holds one
      {"Pos.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Json* found = lookup_path(state, c.path);
    if (c.found) {
      // An ASSERT, because the next line dereferences the pointer.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(to_text(*found), *c.found);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
  // An empty path is an empty segment, not a request for the root: it is no valid index for an
  // array, and a number has no members.
  EXPECT_EQ(lookup_path(js("[1]"), ""), nullptr);
  EXPECT_EQ(lookup_path(js("7"), ""), nullptr);
}

TEST(ControlOperators, Words) {
  struct Case {
    std::string_view word;
    std::optional<Op> op;
  };
  // Besides the accepted words and their aliases, the table holds near misses in case and trailing
  // space, since a word must match exactly.
  const Case cases[] = {
      {"eq", Op::Eq},       {"ne", Op::Ne},       {"gt", Op::Gt},           {"ge", Op::Ge},
      {"min", Op::Ge},      {"at_least", Op::Ge}, {"lt", Op::Lt},           {"le", Op::Le},
      {"max", Op::Le},      {"at_most", Op::Le},  {"contains", Op::Contains}, {"exists", Op::Exists},
      {"len", Op::Len},     {"EQ", std::nullopt}, {"Ge", std::nullopt},     {"foo", std::nullopt},
      {"", std::nullopt},   {"eq ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(op_from_word(c.word), c.op);
  }
}

// Each row runs a single operator directly, without the choice between operator and plain value
// that check_expectation makes first.
TEST(ControlOperators, Tests) {
  struct Case {
    std::optional<std::string_view> observed;  // nothing: the path was not found
    Op op;
    std::string_view operand;
    bool holds;
  };
  // The row comparing " 7 " with "5" shows that strings are ordered as numbers: as text the
  // leading space would sort first and "gt" would fail. For "nan" both "ge" and "lt" are false, so
  // neither may be written as the negation of the other.
  const Case cases[] = {
      // Not found: ne holds, the rest hold only against false.
      {std::nullopt, Op::Eq, "false", true},
      {std::nullopt, Op::Ne, "1", true},
      {std::nullopt, Op::Gt, "0", false},
      {std::nullopt, Op::Len, "0", false},
      {std::nullopt, Op::Contains, "false", true},
      // Equality keeps number forms apart.
      {"100", Op::Eq, "100", true},
      {"100.0", Op::Eq, "100", false},
      {"100.0", Op::Ne, "100", true},
      {R"({"a":[1]})", Op::Eq, R"({"a":[1]})", true},
      // Ordering on numbers, booleans and numeric strings.
      {"12", Op::Gt, "10", true},
      {"10", Op::Gt, "10", false},
      {"10", Op::Ge, "10.0", true},
      {"-1", Op::Lt, "0", true},
      {"3", Op::Le, "2.5", false},
      {R"(" 7 ")", Op::Gt, R"("5")", true},
      {"true", Op::Lt, "1", false},
      {"true", Op::Ge, "1", true},
      {R"("abc")", Op::Gt, "0", false},
      {"[5]", Op::Gt, "1", false},
      {"null", Op::Le, "1", false},
      {R"("nan")", Op::Ge, "0", false},
      {R"("nan")", Op::Lt, "0", false},
      // contains: substring or element.
      {R"("robot")", Op::Contains, R"("bo")", true},
      {R"("robot")", Op::Contains, R"("")", true},
      {R"("robot")", Op::Contains, "5", false},
      {R"(["bo"])", Op::Contains, R"("bo")", true},
      {R"(["robot"])", Op::Contains, R"("bo")", false},
      {"[1,2]", Op::Contains, "2.0", false},
      {"5", Op::Contains, "5", false},
      // exists: present unless false; the operand says which presence is wanted.
      {"false", Op::Exists, "false", true},
      {"0", Op::Exists, "false", false},
      {"false", Op::Exists, "true", false},
      {"0", Op::Exists, "true", true},
      {"null", Op::Exists, R"("yes")", true},
      {std::nullopt, Op::Exists, "false", true},
      {std::nullopt, Op::Exists, "true", false},
      // len: characters, elements or members; 0 for anything else; the operand must be an integer.
      {R"("")", Op::Len, "0", true},
      {"[]", Op::Len, "0", true},
      {"{}", Op::Len, "0", true},
      {"null", Op::Len, "0", true},
      {"7", Op::Len, "0", true},
      {R"("é€")", Op::Len, "2", true},
      {"[1,2]", Op::Len, "2", true},
      {"[1,2]", Op::Len, "2.0", false},
      {R"({"a":1})", Op::Len, "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.observed.value_or("<missing>")) + " op " + std::to_string(static_cast<int>(c.op)) + " " +
                 std::string(c.operand));
    // A missing path is passed as a null pointer, not as a JSON null. The two differ: against
    // "exists true" a JSON null holds and a missing path does not.
    const Json observed = c.observed ? js(*c.observed) : Json();
    EXPECT_EQ(test_op(c.observed ? &observed : nullptr, c.op, js(c.operand)), c.holds);
  }
}

TEST(ControlExpectations, MismatchTexts) {
  // After JSON unescaping, name is ro"b\ot, with a real quote and a real backslash. It serves both
  // the substring case and the escaping in the texts. hp_f is 100.0 so that an expected 100 fails
  // on number form alone.
  const Json state = js(R"({"hp":120,"hp_f":100.0,"pos":[12,3],"menu":0,"name":"ro\"b\\ot","list":[]})");
  struct Case {
    std::string_view expectation;
    std::optional<std::vector<std::string>> texts;
  };
  // The wording tells which branch ran. {"ge":50,"le":100} prints as Number(50) and Number(100), a
  // set of operators, while {"ge":1,"foo":2} prints as compact JSON because "foo" makes it a plain
  // value. That text also lists foo first: members come out in byte order, not as written, just as
  // "B" precedes "a" among the paths.
  const Case cases[] = {
      {R"({"hp_f":100})", std::vector<std::string>{"hp_f: expected 100, observed 100.0"}},
      {R"({"pos.0":{"gt":10}})", std::nullopt},
      {R"({"x":{"gt":0}})", std::vector<std::string>{"x: expected gt 0, observed nothing"}},
      {R"({"x":{"eq":false},"y":{"ne":1}})", std::nullopt},
      {R"({"hp":{"at_least":150}})", std::vector<std::string>{"hp: expected at_least 150, observed 120"}},
      {R"({"hp":{"ge":50,"le":100}})",
       std::vector<std::string>{R"(hp: expected {"ge": Number(50), "le": Number(100)}, observed 120)"}},
      {R"({"hp":{"le":200,"ge":50}})", std::nullopt},
      {R"({"x":{}})", std::nullopt},
      {R"({"hp":{"ge":1,"foo":2}})", std::vector<std::string>{R"(hp: expected {"foo":2,"ge":1}, observed 120)"}},
      {R"({"menu":{"exists":false}})", std::vector<std::string>{"menu: expected exists false, observed 0"}},
      {R"({"list":{"len":0},"name":{"contains":"b\\o"}})", std::nullopt},
      {R"({"name":{"eq":"x","ne":null}})",
       std::vector<std::string>{R"(name: expected {"eq": String("x"), "ne": Null}, observed "ro\"b\\ot")"}},
      {R"({"hp":{"ne":[true,1.5,"q\"\\",{"k":null}],"eq":{"a":[]}}})",
       std::vector<std::string>{
           R"(hp: expected {"eq": Object {"a": Array []}, "ne": Array [Bool(true), Number(1.5), String("q\"\\"), Object {"k": Null}]}, observed 120)"}},
      {R"({"missing":null})", std::vector<std::string>{"missing: expected null, observed nothing"}},
      {R"({"hp":120,"pos":[12,3]})", std::nullopt},
      {R"({"a":1,"B":2,"hp":{"lt":0}})",
       std::vector<std::string>{"B: expected 2, observed nothing", "a: expected 1, observed nothing",
                                "hp: expected lt 0, observed 120"}},
      {"[1]", std::vector<std::string>{"the expectation is not an object: [1]"}},
      {"null", std::vector<std::string>{"the expectation is not an object: null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectation);
    const Json expectation = js(c.expectation);
    const Json before = expectation;
    EXPECT_EQ(check_expectation(state, expectation), c.texts);
    // Guards against a check that alters its input, since a pending wait may test the same
    // expectation again.
    EXPECT_TRUE(json_equal(expectation, before));
  }
}

TEST(ControlExpectations, ControlCharactersInReadableStrings) {
  const auto texts = check_expectation(js("{}"), js(R"({"s":{"eq":"a\nb\u0001"}})"));
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->at(0), R"(s: expected eq "a\nb\u0001", observed nothing)");
  const auto set = check_expectation(js("{}"), js(R"({"s":{"eq":"a\nb\u0001","ne":1}})"));
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->at(0), R"(s: expected {"eq": String("a\nb\u{1}"), "ne": Number(1)}, observed nothing)");
}

// What a wait or an assert reports: every expected path once, null where it leads nowhere, whatever the
// expectation asks of it.
TEST(ControlExpectations, ObservedValuesKeepEveryPath) {
  const Json state = js(R"({"map":{"running":true,"name":"mp_a"},"n":[1,2]})");
  // The values reported do not depend on whether the expectation holds: "map.running" is expected
  // false and still reports true. "n.5" is past the end and "map.x.y" fails at x, and both report
  // null.
  EXPECT_EQ(observed_values(state, js(R"({"map.running":false,"n.1":{"ge":1},"n.5":1,"map.x.y":{"exists":false}})")),
            js(R"({"map.running":true,"n.1":2,"n.5":null,"map.x.y":null})"));
  // An expectation that is no object has no paths, so the result is an empty object and not an
  // error.
  EXPECT_EQ(observed_values(state, js("[1]")), Json::object());
  EXPECT_EQ(observed_values(state, js("{}")), Json::object());
}

}  // namespace
}  // namespace devctrl::protocol
