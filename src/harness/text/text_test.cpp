/*
 * Pins the exact texts of debug_text, append_quoted and value::to_text, which run bundles are
 * compared by. The table-driven tests pair an input with its expected text, and SCOPED_TRACE names
 * a failing row by that text. The message tests build net::OobMessage values directly; the value
 * tests build gsc values through the gsc::value helpers and go from scalars to nested,
 * self-holding and very deep arrays. No state is shared between the tests.
 */
#include "harness/text/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace harness {
namespace {

namespace oob = net::oob;
using net::Address;

TEST(OobText, EveryKindPrintsInItsShape) {
  // The last argument, 3, comes out as the %3 suffix inside the brackets of the Servers row.
  const Address v6 = Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 28960, 0, 3);
  struct Case {
    net::OobMessage message;
    std::string_view text;
  };
  // Some rows sit at a limit or an empty case: 4294967295 and 18446744073709551615 are the largest
  // 32-bit and 64-bit unsigned values, so a signed conversion would show. A default-made list kind
  // must still print its brackets, as in InfoResponse([]). FileChunk data prints as decimal
  // numbers, not as characters.
  const Case cases[] = {
      {oob::GetChallenge{}, "GetChallenge"},
      {oob::Challenge{4294967295u}, "Challenge(4294967295)"},
      {oob::Connect{1, 28, 40000, 7, "Pla\"yer", ""},
       R"(Connect { challenge: 1, protocol: 28, qport: 40000, pure: 7, name: "Pla\"yer", password: "" })"},
      {oob::ConnectResponse{}, "ConnectResponse"},
      {oob::GetInfo{12}, "GetInfo(12)"},
      {oob::InfoResponse{}, "InfoResponse([])"},
      {oob::InfoResponse{{{"sv_hostname", "A\\B"}, {"protocol", "28"}}},
       R"(InfoResponse([("sv_hostname", "A\\B"), ("protocol", "28")]))"},
      {oob::GetStatus{0}, "GetStatus(0)"},
      {oob::StatusResponse{{{"k", "v"}}, {{5, -1, "bot"}, {0, 50, ""}}},
       R"(StatusResponse { info: [("k", "v")], players: [StatusPlayer { score: 5, ping: -1, name: "bot" }, )"
       R"(StatusPlayer { score: 0, ping: 50, name: "" }] })"},
      {oob::StatusResponse{}, "StatusResponse { info: [], players: [] }"},
      {oob::Disconnect{}, "Disconnect"},
      {oob::Error{"Bad challenge."}, R"(Error("Bad challenge."))"},
      {oob::Print{"line\n"}, R"(Print("line\n"))"},
      {oob::GetFile{3, "mods/x.zqd", 18446744073709551615ull},
       R"(GetFile { challenge: 3, name: "mods/x.zqd", offset: 18446744073709551615 })"},
      {oob::FileChunk{10, 2, {0, 127, 255}}, "FileChunk { total: 10, offset: 2, data: [0, 127, 255] }"},
      {oob::FileChunk{}, "FileChunk { total: 0, offset: 0, data: [] }"},
      {oob::GetManifest{9}, "GetManifest { challenge: 9 }"},
      {oob::Manifest{0, 2, {"a.zqd", 1024, 3735928559u}, "http://x/"},
       R"(Manifest { index: 0, count: 2, file: File { name: "a.zqd", size: 1024, crc: 3735928559 }, www: "http://x/" })"},
      {oob::Heartbeat{28}, "Heartbeat(28)"},
      {oob::Flatline{}, "Flatline"},
      {oob::GetServers{5, 28}, "GetServers { challenge: 5, protocol: 28 }"},
      {oob::Servers{}, "Servers([])"},
      {oob::Servers{{Address::v4({192, 0, 2, 1}, 28960), v6}}, "Servers([192.0.2.1:28960, [2001:db8::1%3]:28960])"},
  };
  // Compares counts at build time: the table needs at least as many rows as the variant has
  // alternatives. Rcon has its rows in the next test.
  static_assert(std::size(cases) >= std::variant_size_v<net::OobMessage>);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debug_text(c.message), c.text);
  }
}

// These texts reach run bundles: a password never shows, nor one that a console command sets.
TEST(OobText, SecretsAreMasked) {
  struct Case {
    net::OobMessage message;
    std::string_view text;
  };
  // A mask stands without quotes, while an empty password prints as a quoted empty text, so a
  // reader can tell that none was given. In the first Rcon row the command's name stays readable
  // and just its argument x is masked; status prints unchanged.
  const Case cases[] = {
      {oob::Connect{1, 28, 2, 0, "p", "hunter2"},
       R"(Connect { challenge: 1, protocol: 28, qport: 2, pure: 0, name: "p", password: *** })"},
      {oob::Rcon{"hunter2", "rcon_password x"}, R"(Rcon { password: ***, command: "rcon_password ***" })"},
      {oob::Rcon{"", "status"}, R"(Rcon { password: "", command: "status" })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = debug_text(c.message);
    EXPECT_EQ(text, c.text);
    // Looks for the password apart from the comparison above, so an edit to the expected text
    // cannot let it through.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
  }
}

TEST(OobText, QuotedTextsEscapeWhatWouldBreakThem) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("a\0b", 3), R"("a\0b")"},
      {"\x1b\x7f", R"("\u{1b}\u{7f}")"},
      {"\xc2\x85 \xc3\xa9", R"("\u{85} )" "\xc3\xa9\""},  // a C1 control, then a letter
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    std::string out;
    append_quoted(out, c.text);
    EXPECT_EQ(out, c.quoted);
  }
}

// The overloads for single rows give the same form that the rows have inside StatusResponse and
// Manifest. Zero and empty fields print too, so the shape does not depend on the values.
TEST(OobText, RowsPrintWithTheirNames) {
  EXPECT_EQ(debug_text(net::StatusPlayer{-3, 999, "x"}), R"(StatusPlayer { score: -3, ping: 999, name: "x" })");
  EXPECT_EQ(debug_text(net::File{"", 0, 0}), R"(File { name: "", size: 0, crc: 0 })");
}

// Makes a value of a given text-holding kind; used here for LocalizedString, Animation and
// AnimTree.
gsc::Value text_value(gsc::ValueKind kind, std::string_view text) {
  return gsc::Value::make_text(kind, gsc::value::make_text(text));
}

TEST(ValueText, ScalarsPrintByTheirKind) {
  struct Case {
    gsc::Value value;
    std::string_view text;
  };
  // The float rows stand on both sides of the switch to exponent form: 1e16 takes it and
  // 9.999999e15 does not, 1.5e-5 takes it and 1e-4 does not. Negative zero equals zero, so it
  // takes the plain path and keeps its sign. Vector components get no added .0 and no exponent, so
  // 1e16 prints there as 17 digits. Function -1 prints as its unsigned 32-bit pattern, 4294967295.
  const Case cases[] = {
      {gsc::Value(), "undefined"},
      {gsc::Value::make_int(0), "0"},
      {gsc::Value::make_int(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {gsc::Value::make_float(1), "1.0"},
      {gsc::Value::make_float(-2.5f), "-2.5"},
      {gsc::Value::make_float(0), "0.0"},
      {gsc::Value::make_float(-0.0f), "-0.0"},
      {gsc::Value::make_float(0.1f), "0.1"},
      {gsc::Value::make_float(100000000), "100000000.0"},
      {gsc::Value::make_float(1e16f), "1e16"},
      {gsc::Value::make_float(-1.5e20f), "-1.5e20"},
      {gsc::Value::make_float(9.999999e15f), "9999999000000000.0"},
      {gsc::Value::make_float(1e-4f), "0.0001"},
      {gsc::Value::make_float(1.5e-5f), "1.5e-5"},
      {gsc::Value::make_float(std::numeric_limits<float>::denorm_min()), "1e-45"},
      {gsc::Value::make_float(std::numeric_limits<float>::infinity()), "inf"},
      {gsc::Value::make_float(std::numeric_limits<float>::quiet_NaN()), "NaN"},
      {gsc::value::new_string("say \"hi\""), R"("say \"hi\"")"},
      {text_value(gsc::ValueKind::LocalizedString, "MP_WIN"), R"(&"MP_WIN")"},
      {gsc::Value::make_vector(100000000, 1e16f, 0), "(100000000, 10000000000000000, 0)"},
      {gsc::Value::make_vector(1, -0.5f, 0.1f), "(1, -0.5, 0.1)"},
      {gsc::Value::make_function(-1), "function#4294967295"},
      {gsc::Value::make_function(12), "function#12"},
      {text_value(gsc::ValueKind::Animation, "pb_stand_alert"), "%pb_stand_alert"},
      {text_value(gsc::ValueKind::AnimTree, "multiplayer"), "#animtree multiplayer"},
      {gsc::Value::make_reference(gsc::RefTarget{}), "<ref>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value::to_text(c.value), c.text);
  }
}

TEST(ValueText, ObjectsPrintTheirClassOnly) {
  struct Case {
    std::uint8_t cls;
    std::string_view text;
  };
  // Numbers 4, 5 and 6 have names of their own; the others listed, 7 above them included, take the
  // default, entity.
  const Case cases[] = {{0, "<entity>"}, {1, "<entity>"}, {3, "<entity>"}, {4, "<struct>"},
                        {5, "<level>"},  {6, "<anim>"},   {7, "<entity>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gsc::Value object = gsc::value::new_object(1, c.cls);
    // This text would show up if to_text ever looked inside an object.
    gsc::value::set_field(object.object(), "name", gsc::value::new_string("never shown"));
    EXPECT_EQ(value::to_text(object), c.text);
    gsc::value::clear_object(object.object());
  }
}

TEST(ValueText, ArraysPrintTheirEntriesInOrder) {
  gsc::Value empty = gsc::value::new_array();
  EXPECT_EQ(value::to_text(empty), "[]");

  gsc::Value array = gsc::value::new_array();
  gsc::ScriptArray& entries = gsc::value::make_unique_array(array);
  gsc::value::array_set(entries, gsc::ArrayKey::from_int(0), gsc::Value::make_int(1));
  gsc::value::array_set(entries, gsc::ArrayKey::from_text(gsc::value::make_text("a")), gsc::value::new_string("x"));
  EXPECT_EQ(value::to_text(array), R"([(Int(0), 1), (Str("a"), "x")])");

  // Nested arrays print in full, around and between other entries.
  gsc::Value outer = gsc::value::new_array();
  gsc::ScriptArray& outer_entries = gsc::value::make_unique_array(outer);
  gsc::value::array_set(outer_entries, gsc::ArrayKey::from_int(5), array);
  gsc::value::array_set(outer_entries, gsc::ArrayKey::from_int(6), empty);
  gsc::value::array_set(outer_entries, gsc::ArrayKey::from_int(7), gsc::Value::make_vector(1, 2, 3));
  EXPECT_EQ(value::to_text(outer), R"([(Int(5), [(Int(0), 1), (Str("a"), "x")]), (Int(6), []), (Int(7), (1, 2, 3))])");
}

TEST(ValueText, AnArrayThatHoldsItselfPrintsAMarkerWhereItComesAgain) {
  gsc::Value array = gsc::value::new_array();
  gsc::ScriptArray& entries = gsc::value::make_unique_array(array);
  gsc::value::array_set(entries, gsc::ArrayKey::from_int(0), gsc::Value::make_int(1));
  gsc::value::array_set(entries, gsc::ArrayKey::from_int(1), array);
  gsc::value::array_set(entries, gsc::ArrayKey::from_int(2), gsc::Value::make_int(3));
  // The second visit writes the marker in place of the contents, and the array then goes on with
  // entry 2.
  EXPECT_EQ(value::to_text(array), "[(Int(0), 1), (Int(1), [...]), (Int(2), 3)]");
  // The same array twice side by side is no cycle: each prints in full.
  gsc::Value inner = gsc::value::new_array();
  gsc::value::array_set(gsc::value::make_unique_array(inner), gsc::ArrayKey::from_int(0), gsc::Value::make_int(9));
  gsc::Value pair = gsc::value::new_array();
  gsc::ScriptArray& pair_entries = gsc::value::make_unique_array(pair);
  gsc::value::array_set(pair_entries, gsc::ArrayKey::from_int(0), inner);
  gsc::value::array_set(pair_entries, gsc::ArrayKey::from_int(1), inner);
  EXPECT_EQ(value::to_text(pair), "[(Int(0), [(Int(0), 9)]), (Int(1), [(Int(0), 9)])]");
  gsc::value::array_remove(entries, gsc::ArrayKey::from_int(1));  // breaks the cycle, so it can be freed
}

TEST(ValueText, DeeplyNestedArraysPrintWithoutRecursion) {
  constexpr int kDepth = 200'000;
  gsc::Value value = gsc::Value::make_int(0);
  for (int i = 0; i < kDepth; ++i) {
    gsc::Value wrapper = gsc::value::new_array();
    // Each pass puts the value built so far into a new one-entry array, so the last wrapper is the
    // outermost.
    gsc::value::array_set(gsc::value::make_unique_array(wrapper), gsc::ArrayKey::from_int(0), std::move(value));
    value = std::move(wrapper);
  }
  // Each level adds 10 characters before the 0 and 2 after it, so the text is 12 × 200,000 + 1 =
  // 2,400,001 characters long.
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += "[(Int(0), ";
  expected += '0';
  for (int i = 0; i < kDepth; ++i) expected += ")]";
  EXPECT_TRUE(value::to_text(value) == expected);  // not printed whole when it fails
}

}  // namespace
}  // namespace harness
