/*
 * Writes out-of-band network messages as one-line debug text. debug_text picks the kind's name by
 * the variant's index and visits the message with Printer, whose overloads write a bare name,
 * "Name(value)" or, through Named, "Name { a: 1, b: 2 }". Message strings pass through
 * append_quoted, which escapes them, and passwords are replaced by a mask. The writers append to
 * one shared string, so they must run in the order of the text.
 */
#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "harness/text/text.h"
#include "logging/redact.h"
#include "util/escape.h"

namespace harness {
namespace {

namespace oob = net::oob;

// The kind names in OobMessage's order.
constexpr std::array<std::string_view, std::variant_size_v<net::OobMessage>> kNames = {
    "GetChallenge", "Challenge", "Connect",  "ConnectResponse", "GetInfo",   "InfoResponse", "GetStatus",
    "StatusResponse", "Disconnect", "Error", "Rcon",           "Print",     "GetFile",      "FileChunk",
    "GetManifest",  "Manifest",  "Heartbeat", "Flatline",      "GetServers", "Servers"};

// Writes "Name { a: 1, b: 2 }" one field at a time.
class Named {
 public:
  // The constructor opens the braces and the destructor closes them, so the text is complete only
  // when the object is gone. The string must outlive it.
  Named(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " { ";
  }
  // A copy would write the closing brace a second time.
  Named(const Named&) = delete;
  Named& operator=(const Named&) = delete;
  ~Named() { out_ += " }"; }

  // The field's name is written; its value comes next.
  std::string& field(std::string_view name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    return out_;
  }
  template <class Number>
    requires std::is_arithmetic_v<Number>
  void number(std::string_view name, Number value) {
    // fmt writes a bool as true or false and a std::uint8_t as a number, so small integer fields
    // do not come out as characters.
    fmt::format_to(std::back_inserter(field(name)), "{}", value);
  }
  void text(std::string_view name, std::string_view value) { append_quoted(field(name), value); }
  // A secret is never printed: a mask when there is one, "" when there is none.
  void secret(std::string_view name, std::string_view value) {
    std::string& out = field(name);
    // The two cases stay apart so the text shows whether a password was sent at all; the mask is
    // the same for every value and does not give away its length.
    if (value.empty()) {
      out += "\"\"";
    } else {
      out += logging::kMask;
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Gives [("key", "value"), ("key2", "value2")] in the list's own order; repeated keys are kept.
void append_info(std::string& out, const net::InfoList& info) {
  out += '[';
  for (std::size_t i = 0; i < info.size(); ++i) {
    if (i > 0) out += ", ";
    out += '(';
    append_quoted(out, info[i].key);
    out += ", ";
    append_quoted(out, info[i].value);
    out += ')';
  }
  out += ']';
}

// Writes only the brackets and commas. Each item is written by the callback, which must append to
// the same string.
template <class T, class Each>
void append_list(std::string& out, const std::vector<T>& items, Each each) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    each(items[i]);
  }
  out += ']';
}

// std::visit needs an overload for every kind, so a new kind without one does not compile. Its
// name in kNames must also be added at the same position: a short list compiles and leaves the
// name empty.
struct Printer {
  std::string& out;
  std::string_view name;

  // The callback runs between the two brackets and appends the value itself: "Challenge(" then
  // "42" then ")".
  void one(auto&& write) {
    out += name;
    out += '(';
    write();
    out += ')';
  }
  void number(std::uint64_t value) {
    one([&] { fmt::format_to(std::back_inserter(out), "{}", value); });
  }
  void text(std::string_view value) {
    one([&] { append_quoted(out, value); });
  }

  void operator()(const oob::GetChallenge&) { out += name; }
  void operator()(const oob::Challenge& m) { number(m.challenge); }
  void operator()(const oob::Connect& m) {
    Named fields(out, name);
    fields.number("challenge", m.challenge);
    fields.number("protocol", m.protocol);
    fields.number("qport", m.qport);
    fields.number("pure", m.pure);
    fields.text("name", m.name);
    fields.secret("password", m.password);
  }
  void operator()(const oob::ConnectResponse&) { out += name; }
  void operator()(const oob::GetInfo& m) { number(m.challenge); }
  void operator()(const oob::InfoResponse& m) {
    one([&] { append_info(out, m.info); });
  }
  void operator()(const oob::GetStatus& m) { number(m.challenge); }
  void operator()(const oob::StatusResponse& m) {
    Named fields(out, name);
    append_info(fields.field("info"), m.info);
    // Each player is a nested struct: players: [StatusPlayer { score: 1, ping: 20, name: "x" }].
    append_list(fields.field("players"), m.players, [&](const net::StatusPlayer& p) { debug_text(out, p); });
  }
  void operator()(const oob::Disconnect&) { out += name; }
  void operator()(const oob::Error& m) { text(m.text); }
  void operator()(const oob::Rcon& m) {
    Named fields(out, name);
    fields.secret("password", m.password);
    // The command may set a password itself ("rcon_password x").
    fields.text("command", logging::redact(m.command).text());
  }
  void operator()(const oob::Print& m) { text(m.text); }
  void operator()(const oob::GetFile& m) {
    Named fields(out, name);
    fields.number("challenge", m.challenge);
    fields.text("name", m.name);
    fields.number("offset", m.offset);
  }
  void operator()(const oob::FileChunk& m) {
    Named fields(out, name);
    fields.number("total", m.total);
    fields.number("offset", m.offset);
    // Every byte is written in decimal, as in [1, 255], so the text of a chunk can be up to five
    // times the size of its data.
    append_list(fields.field("data"), m.data, [&](std::uint8_t byte) { fmt::format_to(std::back_inserter(out), "{}", byte); });
  }
  void operator()(const oob::GetManifest& m) {
    Named fields(out, name);
    fields.number("challenge", m.challenge);
  }
  void operator()(const oob::Manifest& m) {
    Named fields(out, name);
    fields.number("index", m.index);
    fields.number("count", m.count);
    debug_text(fields.field("file"), m.file);
    fields.text("www", m.www);
  }
  void operator()(const oob::Heartbeat& m) { number(m.protocol); }
  void operator()(const oob::Flatline&) { out += name; }
  void operator()(const oob::GetServers& m) {
    Named fields(out, name);
    fields.number("challenge", m.challenge);
    fields.number("protocol", m.protocol);
  }
  void operator()(const oob::Servers& m) {
    one([&] { append_list(out, m.addresses, [&](const net::Address& a) { net::append_address(out, a); }); });
  }
};

// A C1 control character (U+0080 to U+009F) in UTF-8.
bool is_c1_at(std::string_view text, std::size_t i) {
  // The length is checked before the second byte is read, so a lone 0xC2 at the end is no match.
  // The casts matter where char is signed: the byte would be negative there and never equal 0xC2.
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

// Hands ordinary stretches to util::append_escaped and writes NUL and the C1 controls itself. With
// the bytes a, NUL, b the loop writes "a" and then \0 and sets run to 2, and the line after the
// loop writes "b".
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the text not written yet
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0' && !is_c1_at(text, i)) continue;
    util::append_escaped(out, text.substr(run, i - run));
    if (text[i] == '\0') {
      out += "\\0";
      run = i + 1;
    } else {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      run = i + 2;
      // Steps over the second byte, which has been written already; the loop's own step passes the
      // first.
      ++i;
    }
  }
  // When the text ends in a special character, run equals its size and substr gives an empty tail,
  // which is allowed.
  util::append_escaped(out, text.substr(run));
  out += '"';
}

// The name is chosen by the variant's index, which is why kNames has to keep the order of the
// variant's kinds.
void debug_text(std::string& out, const net::OobMessage& message) {
  std::visit(Printer{out, kNames[message.index()]}, message);
}

void debug_text(std::string& out, const net::StatusPlayer& player) {
  Named fields(out, "StatusPlayer");
  fields.number("score", player.score);
  fields.number("ping", player.ping);
  fields.text("name", player.name);
}

void debug_text(std::string& out, const net::File& file) {
  Named fields(out, "File");
  fields.text("name", file.name);
  fields.number("size", file.size);
  fields.number("crc", file.crc);
}

// Returns the text of one whole message; the overload above appends instead, for callers that
// already have a string.
std::string debug_text(const net::OobMessage& message) {
  std::string out;
  debug_text(out, message);
  return out;
}

std::string debug_text(const net::StatusPlayer& player) {
  std::string out;
  debug_text(out, player);
  return out;
}

std::string debug_text(const net::File& file) {
  std::string out;
  debug_text(out, file);
  return out;
}

}  // namespace harness
