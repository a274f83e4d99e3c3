/*
 * Checks the out-of-band message codec from both directions: messages are encoded and compared
 * with literal wire text, and literal text is decoded and compared with messages or refusals. The
 * in-place readers are held against the full decoder, which serves as their reference. Small
 * helpers go between text and byte vectors, one adding the marker, one checking and removing it,
 * and one leaving it out for the refusal cases. The larger tests loop over a table and put the row
 * in the trace, so a failure names its input. The tests share no mutable state and need no order.
 */
#include "net/oob.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace net::oob {
namespace {

// Puts the marker in front of the text. The view's length counts, so zero bytes inside the text
// survive when the caller gives the length; a plain literal would end at its first zero.
std::vector<std::uint8_t> datagram(std::string_view text) {
  std::vector<std::uint8_t> bytes(kMarker.begin(), kMarker.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Checks the marker and returns what follows it. The checks are EXPECT because gtest's fatal
// assertions need a function that returns void.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  EXPECT_GE(bytes.size(), 4u);
  EXPECT_TRUE(std::equal(kMarker.begin(), kMarker.end(), bytes.begin()));
  return std::string(bytes.begin() + 4, bytes.end());
}

// Text without a marker. The braces pick the iterator-pair constructor, since iterators do not
// convert to single bytes.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Written out by hand, so that writer and reader cannot share a mistake.
TEST(Oob, EveryKindHasItsWireFormAndReadsBack) {
  struct Case {
    OobMessage message;
    std::string_view wire;
  };
  // Many rows sit at the edge of a field: 4294967295 fills 32 bits, 18446744073709551615 fills 64
  // and 65535 fills 16. On the wire the numbers come before the quoted texts even where the struct
  // orders them otherwise, so GetFile{3, path, n} is written as 3, n, path, and Manifest writes
  // the two numbers of its File ahead of the name.
  const Case cases[] = {
      {GetChallenge{}, "getchallenge"},
      {Challenge{4294967295u}, "challengeResponse 4294967295"},
      {Connect{7, 28, 65535, 1, "Player One", "pass word"}, "connect 7 28 65535 1 \"Player One\" \"pass word\""},
      {Connect{0, 0, 0, 0, "", ""}, "connect 0 0 0 0 \"\" \"\""},
      {ConnectResponse{}, "connectResponse"},
      {GetInfo{0}, "getinfo 0"},
      {InfoResponse{{{"challenge", "5"}, {"sv_hostname", "My Server"}}}, "infoResponse \\challenge\\5\\sv_hostname\\My Server"},
      {InfoResponse{}, "infoResponse "},
      {GetStatus{12}, "getstatus 12"},
      {StatusResponse{{{"g_gametype", "dm"}}, {{10, 50, "a b"}, {-3, 999, ""}}},
       "statusResponse\n\\g_gametype\\dm\n10 50 \"a b\"\n-3 999 \"\"\n"},
      {StatusResponse{{}, {{1, 2, "x"}}}, "statusResponse\n\n1 2 \"x\"\n"},
      {Disconnect{}, "disconnect"},
      {Error{"Server is full."}, "error Server is full."},
      {Rcon{"secret pw", "kick all; say hi"}, "rcon \"secret pw\" kick all; say hi"},
      {Print{"line one\nline two\n"}, "print\nline one\nline two\n"},
      {Print{""}, "print\n"},
      {GetFile{3, "maps/mp/mp_ruins.ff", 18446744073709551615ull}, "getfile 3 18446744073709551615 \"maps/mp/mp_ruins.ff\""},
      {FileChunk{2048, 1024, {'a', 'b'}}, "filechunk 2048 1024\nab"},
      {FileChunk{0, 0, {}}, "filechunk 0 0\n"},
      {GetManifest{9}, "getmanifest 9"},
      {Manifest{0, 2, File{"mods/x/mod.ff", 123456789012ull, 4000000000u}, "http://example.org/files"},
       "manifest 0 2 123456789012 4000000000 \"mods/x/mod.ff\" \"http://example.org/files\""},
      {Manifest{65535, 65535, File{"a", 0, 0}, ""}, "manifest 65535 65535 0 0 \"a\" \"\""},
      {Heartbeat{28}, "heartbeat 28"},
      {Flatline{}, "flatline"},
      {GetServers{77, 28}, "getservers 77 28"},
      {Servers{{Address::v4({10, 0, 0, 1}, 28960),
                Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 28961)}},
       "getserversResponse 10.0.0.1:28960 [2001:db8::1]:28961"},
      {Servers{}, "getserversResponse"},
  };
  // One flag for each alternative of the variant. A kind added to OobMessage without a row above
  // leaves its flag false, and the loop at the end of the test reports its index.
  std::vector<bool> kinds_seen(std::variant_size_v<OobMessage>);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    kinds_seen[c.message.index()] = true;
    const std::vector<std::uint8_t> bytes = encode(c.message);
    EXPECT_EQ(text_of(bytes), c.wire);
    EXPECT_EQ(decode(bytes), c.message);
    // The command word ends at the first space or line feed, so "print\n" gives "print".
    // "getchallenge" has neither: find_first_of returns npos, and min turns that into the full
    // length.
    EXPECT_EQ(command_word(c.message), c.wire.substr(0, std::min(c.wire.find_first_of(" \n"), c.wire.size())));
  }
  for (std::size_t kind = 0; kind < kinds_seen.size(); ++kind) EXPECT_TRUE(kinds_seen[kind]) << "kind " << kind;

  // With neither info nor players, the trailing line feeds that the reader drops are the whole body: no
  // server sends that, and it reads as nothing.
  EXPECT_EQ(text_of(encode(StatusResponse{})), "statusResponse\n\n");
  EXPECT_EQ(decode(encode(StatusResponse{})), std::nullopt);
}

// Fixes how lenient the reader is, mostly with forms that encode does not produce. A row with
// nullopt must be refused.
TEST(Oob, DecodesTheTextForms) {
  struct Case {
    std::string_view wire;
    std::optional<OobMessage> message;
  };
  // Numbers may have a plus sign, leading zeros and white space around them, but no minus or
  // trailing letters; 4294967296 is one more than 32 bits hold. Rows with zero bytes give their
  // length: "error bad" is 9 bytes and the three after it make 12. The literal before 42 is split
  // because a hex escape would otherwise swallow the digits. Only the line feed separates status
  // lines, so a carriage return stays in an info value ("b\r"), while after a player's closing
  // quote it is ignored.
  const Case cases[] = {
      {"getchallenge and more words", GetChallenge{}},
      {"disconnect\n\n", Disconnect{}},
      {"getinfo", std::nullopt},
      {"getinfo ", std::nullopt},
      {"getinfo   42  ", GetInfo{42}},
      {"getinfo \xE3\x80\x80" "42\xC2\xA0", GetInfo{42}},  // white space of any kind around the number
      {"getinfo +42", GetInfo{42}},
      {"getinfo 0042", GetInfo{42}},
      {"getinfo -1", std::nullopt},
      {"getinfo +", std::nullopt},
      {"getinfo 4294967296", std::nullopt},
      {"getinfo 1 2", std::nullopt},
      {"getinfo 1x", std::nullopt},
      {"heartbeat 28\n", Heartbeat{28}},
      {"Getchallenge", std::nullopt},  // words are case-sensitive
      {"", std::nullopt},
      {"nonsense", std::nullopt},
      // print needs its line feed; its trailing line feeds are text, its trailing zeros are not
      {"print hello", std::nullopt},
      {"print", std::nullopt},
      {std::string_view("print\nhi\n\n\0\0", 11), Print{"hi\n\n"}},
      {"error bad\n\n", Error{"bad"}},
      {std::string_view("error bad\0\n\0", 12), Error{"bad"}},
      {"error", Error{""}},
      {"error  two spaces ", Error{" two spaces "}},
      // connect: five words give an empty password; "" is an empty word; more words are ignored
      {"connect 1 28 2 3 name", Connect{1, 28, 2, 3, "name", ""}},
      {"connect 1 28 2 3 \"\" \"\"", Connect{1, 28, 2, 3, "", ""}},
      {"connect 1 28 2 3 n p extra words", Connect{1, 28, 2, 3, "n", "p"}},
      {"connect 1 28 2 3", std::nullopt},
      {"connect 1 28 65536 3 n", std::nullopt},
      {"connect x 28 2 3 n", std::nullopt},
      {"getfile 1 0 \"a b.ff\" ignored", GetFile{1, "a b.ff", 0}},
      {"getfile 1 0", std::nullopt},
      {"getfile 1 -5 x", std::nullopt},
      {"manifest 1 2 3 4 name", Manifest{1, 2, File{"name", 3, 4}, ""}},
      {"manifest 1 2 3 4", std::nullopt},
      {"manifest 1 65536 3 4 n", std::nullopt},
      {"getservers 5 28 full empty", GetServers{5, 28}},
      {"getservers 5", std::nullopt},
      {"getservers x 28", std::nullopt},
      {"getserversResponse", Servers{}},
      {"getserversResponse junk 1.2.3.4 [::1]:2", Servers{{Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 2)}}},
      {"infoResponse", InfoResponse{}},
      {"infoResponse junk\\a\\b", InfoResponse{{{"a", "b"}}}},
      {"statusResponse", std::nullopt},
      {"statusResponse x", std::nullopt},
      {"statusResponse\n\\a\\b", StatusResponse{{{"a", "b"}}, {}}},
      {"statusResponse\n\\a\\b\r\n1 2 \"x\"\r\n", StatusResponse{{{"a", "b\r"}}, {{1, 2, "x"}}}},
      {"filechunk", std::nullopt},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control bytes, so rows that differ only in line feeds or zeros can be
    // told apart in the output.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.wire)));
    EXPECT_EQ(decode(datagram(c.wire)), c.message);
  }
}

TEST(Oob, RefusalsNameTheirReason) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    DecodeFault fault;
  };
  // The rows also fix which reason wins. Three marker bytes are Short, while four bytes with a
  // wrong last one are NoMarker. "print x" is an UnknownWord, because print counts as a command
  // only with its line feed. A bad number in a filechunk header is reported as ChunkHeader and not
  // as BadNumber, but a header that is not UTF-8 is still NotUtf8.
  const Case cases[] = {
      {{}, DecodeFault::Short},
      {{0xFF, 0xFF, 0xFF}, DecodeFault::Short},
      {{0xFF, 0xFF, 0xFF, 0xFE, 'x'}, DecodeFault::NoMarker},
      {bytes_of("getchallenge"), DecodeFault::NoMarker},
      {datagram(""), DecodeFault::UnknownWord},  // the marker alone
      {datagram("getinfo \xFF"), DecodeFault::NotUtf8},
      {datagram("what"), DecodeFault::UnknownWord},
      {datagram("print x"), DecodeFault::UnknownWord},
      {datagram("connect 1 2"), DecodeFault::MissingArgument},
      {datagram("getinfo 99999999999"), DecodeFault::BadNumber},
      {datagram("filechunk 1 2"), DecodeFault::ChunkHeader},
      {datagram("filechunk 12\n"), DecodeFault::ChunkHeader},
      {datagram("filechunk 1 2 3\n"), DecodeFault::ChunkHeader},
      {datagram("filechunk +\n"), DecodeFault::ChunkHeader},
      {datagram("filechunk  2\n"), DecodeFault::ChunkHeader},
      {datagram("filechunk 1 \n"), DecodeFault::ChunkHeader},
      {datagram("filechunk 18446744073709551616 0\n"), DecodeFault::ChunkHeader},
      {datagram("filechunk \xFF 0\n"), DecodeFault::NotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const auto decoded = decode_checked(c.bytes);
    // Fatal, because the next line reads the error, which exists only when there is no value.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.fault);
    EXPECT_FALSE(decode_fault_key(c.fault).empty());
  }
}

// Chunk data is binary, not text. All 256 byte values go through, followed by line feeds, a zero
// byte and bytes that are invalid in UTF-8, and they must come back unchanged.
TEST(Oob, FileChunkCarriesAnyBytes) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
  data.insert(data.end(), {'\n', '\n', 0xFF, 0xFE, 0x00, '\r'});
  const OobMessage chunk = FileChunk{100000, 99328, data};
  EXPECT_EQ(decode(encode(chunk)), chunk);

  // The header is read up to the first line feed; the rest, line feeds and all, is data.
  std::vector<std::uint8_t> wire = datagram("filechunk +5 +0\n\n\xFF");
  // The plus signs are accepted as in other numbers. The first line feed ends the header, so the
  // second is already data and the chunk holds two bytes, 0x0A and 0xFF.
  EXPECT_EQ(decode(wire), OobMessage(FileChunk{5, 0, {'\n', 0xFF}}));
}

TEST(Oob, AFileChunkReadInPlaceAgreesWithItsDecoding) {
  const std::vector<std::uint8_t> whole = encode(FileChunk{100000, 99328, {'a', '\n', 0xFF}});
  const auto view = peek_file_chunk(whole);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->total, 100000u);
  EXPECT_EQ(view->offset, 99328u);
  EXPECT_EQ(std::vector<std::uint8_t>(view->data.begin(), view->data.end()), (std::vector<std::uint8_t>{'a', '\n', 0xFF}));
  // The view must point at the last three bytes of the datagram itself, not at a copy. It is
  // therefore usable only as long as that buffer lives unchanged.
  EXPECT_EQ(view->data.data(), whole.data() + whole.size() - 3);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const auto cut = std::span(whole).first(length);
    EXPECT_EQ(peek_file_chunk(cut).has_value(), decode(cut).has_value()) << length;
  }
  // A chunk header inside a print text does not count: the command word must follow the marker
  // directly. The temporary buffers live until the end of the full expression, long enough for the
  // view to be tested.
  EXPECT_FALSE(peek_file_chunk(encode(Print{"filechunk 1 0\n"})));
  EXPECT_FALSE(peek_file_chunk(datagram("filechunk 1\nx")));
}

TEST(Oob, AnInfoReplyReadInPlaceAgreesWithItsDecoding) {
  // Near misses around the command word matter here, since the quick reader must accept exactly
  // what the full decoder takes for an InfoResponse. The explicit length 20 is 13 for the word and
  // its space, 4 for the pair and 3 for the trailing bytes.
  const std::vector<std::uint8_t> cases[] = {
      datagram("infoResponse \\hostname\\A\\mapname\\mp_tiny"),
      datagram(std::string_view("infoResponse \\a\\1\n\0\n", 20)),  // trailing line feeds and NULs are dropped
      datagram("infoResponse"),
      datagram("infoResponse "),
      datagram("infoResponse\n"),
      datagram("infoResponse\\a\\1"),      // no space: not the command word
      datagram("infoResponsex \\a\\1"),
      datagram("infoResponse\t\\a\\1"),
      datagram("infoResponse\\a \\1"),  // a space further on
      datagram("inforesponse \\a\\1"),     // command words keep their case
      datagram("infoResponse \\a\\\xFF"),  // not UTF-8
      datagram("print\ninfoResponse \\a\\1"),
      datagram("statusResponse\n\\a\\1\n"),
      bytes_of("infoResponse \\a\\1"),     // no marker
      bytes_of("\xFF\xFF\xFF"),
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(std::string(bytes.begin(), bytes.end()));
    const std::optional<std::string_view> text = peek_info_response(bytes);
    const std::optional<OobMessage> decoded = decode(bytes);
    // Null both when decoding failed and when it gave another kind. The pointer leads into
    // decoded, which outlives its use in this round.
    const auto* info = decoded ? std::get_if<InfoResponse>(&*decoded) : nullptr;
    // Fatal, because info is dereferenced below whenever text has a value.
    ASSERT_EQ(text.has_value(), info != nullptr);
    if (text) {
      EXPECT_EQ(parse_info(*text), info->info);
      // A text that is not empty must lie wholly inside the datagram, which shows that nothing was
      // copied. An empty view may point anywhere.
      EXPECT_TRUE(text->empty() || (text->data() >= reinterpret_cast<const char*>(bytes.data()) &&
                                    text->data() + text->size() <= reinterpret_cast<const char*>(bytes.data() + bytes.size())));
    }
  }
}

TEST(Oob, QuotedFieldsCannotCarryQuotesOrLineBreaks) {
  // Encoding replaces each double quote, line feed and carriage return in a quoted field with an
  // apostrophe, because any of them could end the field or the line early. The change is one way:
  // reading back gives the replaced text, so such a message does not equal the one that was sent.
  const OobMessage connect = Connect{1, 28, 2, 3, "a\"b\nc\rd", "p\"w"};
  EXPECT_EQ(text_of(encode(connect)), "connect 1 28 2 3 \"a'b'c'd\" \"p'w\"");
  EXPECT_EQ(decode(encode(connect)), OobMessage(Connect{1, 28, 2, 3, "a'b'c'd", "p'w"}));
  const OobMessage manifest = Manifest{0, 1, File{"x\"y", 1, 2}, "w\nw"};
  EXPECT_EQ(decode(encode(manifest)), OobMessage(Manifest{0, 1, File{"x'y", 1, 2}, "w'w"}));
}

// The refused characters are the ones that encoding replaces with an apostrophe; a password with
// one of them would arrive as a different password. Spaces, apostrophes, backslashes, semicolons
// and the empty password pass.
TEST(Oob, PasswordsThatWouldChangeOnTheWireAreRefused) {
  EXPECT_EQ(password_fault(""), std::nullopt);
  EXPECT_EQ(password_fault("two words and 'quotes' \\ ;"), std::nullopt);
  for (std::string_view bad : {"a\"b", "line\n", "\rx"}) {
    SCOPED_TRACE(bad);
    const auto fault = password_fault(bad);
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->find("password"), std::string_view::npos);
  }
}

TEST(Oob, RconPasswordAndCommand) {
  struct Case {
    std::string_view wire;
    Rcon rcon;
  };
  // A quoted password ends at its closing quote, even with no space after it; a bare one ends at
  // the first white space, Unicode kinds included. White space before the command is dropped, but
  // inside it is kept, as in "status  x". An unclosed quote takes the rest as password. Missing
  // parts become empty and are not refused.
  const Case cases[] = {
      {"rcon \"pass word\"  status now", {"pass word", "status now"}},
      {"rcon \"pw\"status", {"pw", "status"}},
      {"rcon   plain\tstatus  x", {"plain", "status  x"}},
      {"rcon plain\xE3\x80\x80status", {"plain", "status"}},
      {"rcon alone", {"alone", ""}},
      {"rcon \"unclosed pass", {"unclosed pass", ""}},
      {"rcon", {"", ""}},
      {"rcon \"\" cmd", {"", "cmd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(decode(datagram(c.wire)), OobMessage(c.rcon));
  }
}

TEST(Oob, ServerListStopsAtForty) {
  std::string wire = "getserversResponse";
  Servers expected;
  for (int i = 0; i < 50; ++i) {
    // The third byte and the port both change with i, so a lost, doubled or reordered entry shows
    // up in the comparison.
    const Address a = Address::v4({10, 0, static_cast<std::uint8_t>(i), 1}, static_cast<std::uint16_t>(28960 + i));
    wire += " " + format_address(a);
    // Three words that are not an address with a port. Among the first forty servers they appear
    // at i = 0, 7, 14, 21, 28 and 35, which makes 18 words; if skipped words counted towards the
    // limit, the list would come out short.
    if (i % 7 == 0) wire += " not-an-address 1.2.3.4: [::1]";
    if (expected.addresses.size() < kMaxServers) expected.addresses.push_back(a);
  }
  EXPECT_EQ(decode(datagram(wire)), OobMessage(expected));
}

TEST(Oob, StatusAnswerSkipsBrokenPlayerLines) {
  // One broken line costs only itself. "broken line" and the line with ping "x" are skipped, a
  // bare name is as good as a quoted one, a missing name reads as empty, and words after the name
  // are ignored.
  const auto decoded = decode(datagram("statusResponse\n\\sv_hostname\\x\n5 10 \"one\"\n7 20 two\nbroken line\n"
                                       "9 x \"bad ping\"\n-1 +30\n11 40 \"four\" extra\n"));
  const StatusResponse expected{{{"sv_hostname", "x"}}, {{5, 10, "one"}, {7, 20, "two"}, {-1, 30, ""}, {11, 40, "four"}}};
  EXPECT_EQ(decoded, OobMessage(expected));
}

TEST(Oob, StatusPlayerNumbers) {
  // Both numbers are signed 32-bit and required, and the name is optional. The rows below go one
  // past each limit and try a minus sign without digits.
  EXPECT_EQ(parse_status_player("-2147483648 2147483647 n"), (StatusPlayer{-2147483648, 2147483647, "n"}));
  EXPECT_EQ(parse_status_player("2147483648 0"), std::nullopt);
  EXPECT_EQ(parse_status_player("-2147483649 0"), std::nullopt);
  EXPECT_EQ(parse_status_player("- 0"), std::nullopt);
  EXPECT_EQ(parse_status_player("1"), std::nullopt);
  EXPECT_EQ(parse_status_player(""), std::nullopt);
}

TEST(Oob, SplitTextCutsBetweenCharacters) {
  const auto sizes = [](const std::vector<Print>& pieces) {
    std::vector<std::size_t> out;
    for (const Print& p : pieces) out.push_back(p.text.size());
    return out;
  };
  // A piece holds at most 1294 bytes, so 3000 splits into 1294 + 1294 + 412. Exactly 1294 stays
  // whole, and empty text still gives one empty piece, not an empty list.
  EXPECT_EQ(sizes(split_text(std::string(3000, 'a'))), (std::vector<std::size_t>{1294, 1294, 412}));
  EXPECT_EQ(sizes(split_text(std::string(1294, 'a'))), (std::vector<std::size_t>{1294}));
  EXPECT_EQ(sizes(split_text(std::string(1295, 'a'))), (std::vector<std::size_t>{1294, 1}));
  EXPECT_EQ(sizes(split_text("")), (std::vector<std::size_t>{0}));

  // A three-byte character over bytes 1293 to 1295: the first piece ends before it.
  const std::string text = std::string(1293, 'a') + "\xE2\x82\xAC" + "tail";
  const std::vector<Print> pieces = split_text(text);
  // The cut moves back from 1294 to 1293, and the second piece has the 3 bytes of the character
  // and 4 of "tail".
  EXPECT_EQ(sizes(pieces), (std::vector<std::size_t>{1293, 7}));
  EXPECT_EQ(pieces[1].text, "\xE2\x82\xAC" "tail");

  // Bytes that are not UTF-8 are still cut, and nothing is lost.
  const std::string junk(3000, '\x80');
  // Each 0x80 is a continuation byte, so stepping back to the start of a character finds none. The
  // splitter must still move forward and stay within the limit.
  std::string joined;
  for (const Print& p : split_text(junk)) {
    EXPECT_LE(p.text.size(), kMaxPrintBytes);
    joined += p.text;
  }
  EXPECT_EQ(joined, junk);
}

// Damaged copies of every kind decode or are refused, never read out of bounds (the sanitizers watch).
TEST(Oob, DamagedMessagesNeverReadOutOfBounds) {
  const OobMessage seeds[] = {
      Connect{1, 28, 2, 3, "n", "p"},      StatusResponse{{{"a", "b"}}, {{1, 2, "x"}}},
      FileChunk{10, 0, {1, 2, 3}},          Manifest{0, 1, File{"f", 1, 2}, "w"},
      Servers{{Address::v4({1, 2, 3, 4}, 5)}}, Rcon{"p", "c"},
      Print{"\xE2\x82\xAC"},                GetServers{1, 28},
  };
  // A fixed seed, and a generator whose output the standard defines, so a failing input comes back
  // on the next run.
  std::mt19937 random(1234);
  for (const OobMessage& seed : seeds) {
    const std::vector<std::uint8_t> clean = encode(seed);
    // Runs through to the full size, so both the empty datagram and the undamaged one are
    // included.
    for (std::size_t cut = 0; cut <= clean.size(); ++cut) {
      const std::vector<std::uint8_t> truncated(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(cut));
      (void)decode_checked(truncated);
    }
    for (int round = 0; round < 200; ++round) {
      std::vector<std::uint8_t> damaged = clean;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips; ++f) {
        // Changes one to four bytes behind the marker. The marker itself stays intact, since
        // otherwise the decoder would stop there and never reach the parsing under test.
        damaged[4 + random() % (damaged.size() - 4)] = static_cast<std::uint8_t>(random());
      }
      (void)decode_checked(damaged);
    }
  }
}

}  // namespace
}  // namespace net::oob
