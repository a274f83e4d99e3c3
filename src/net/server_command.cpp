/*
 * Turns UI server commands into lines of text and back. A command's position in the ServerCommand
 * variant is also the index of its word in kServerCommandWords, so the two orders must agree.
 * Encoding writes that word and then the arguments, each passed through quote. Parsing splits the
 * line into tokens, looks up the word and lets read_command check the number of tokens and their
 * values before it builds the command. The order of arguments in write_args and read_command must
 * be changed together.
 */
#include "net/server_command.h"

#include <fmt/format.h>

#include <concepts>

#include "logging/log.h"
#include "net/ui_text.h"
#include "util/decimal.h"
#include "util/variant_index.h"

namespace net::ui {
namespace {

constexpr std::string_view kTarget = "net::ui";

// ----- writing

class Writer {
 public:
  // Starts the line with the command's word; kind must be a valid index into kServerCommandWords.
  explicit Writer(std::size_t kind) : text_(kServerCommandWords[kind]) {}

  Writer& arg(std::string_view text) {
    text_.push_back(' ');
    quote(text, text_);
    return *this;
  }
  template <std::integral I>
  Writer& arg(I value) {
    // A 32-bit value needs at most 11 characters, as in -2147483648. The cast to 64 bits has a
    // plain char written as its number and not as a character.
    char buffer[16];
    const auto end = fmt::format_to(buffer, "{}", static_cast<std::int64_t>(value));
    return arg(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  Writer& flag(bool set, std::string_view yes, std::string_view no) { return arg(set ? yes : no); }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Joins the nine fields with commas into a single argument, so each row is one token.
// read_score_row relies on this order.
std::string score_row_text(const ScoreRow& r) {
  return fmt::format("{},{},{},{},{},{},{},{},{}", r.client, r.score, r.ping, r.deaths, r.kills, r.assists,
                     r.status_icon, r.team, r.state);
}

// Picks the branch at compile time. GameStateEnd and CloseIngameMenu have none and go out as the
// bare word. A new type without a branch would still compile and lose its fields, so add one here
// and a case in read_command.
template <class T>
void write_args(Writer& w, const T& c) {
  using namespace command;
  if constexpr (std::is_same_v<T, Map>) {
    w.arg(c.name);
  } else if constexpr (std::is_same_v<T, ConfigStrings>) {
    // Each entry gives two arguments, index then text, so together with the word the token count
    // is odd. The reader checks for that.
    for (const auto& [index, text] : c.strings) w.arg(index).arg(text);
  } else if constexpr (std::is_same_v<T, SetDvar>) {
    w.arg(c.name).arg(c.value);
  } else if constexpr (std::is_same_v<T, OpenMenu>) {
    w.arg(c.name).flag(c.mouse, "1", "0");
  } else if constexpr (std::is_same_v<T, CloseMenu>) {
    w.arg(c.name);
  } else if constexpr (std::is_same_v<T, Print>) {
    w.arg(kPrintKindWords[static_cast<std::size_t>(c.kind)]).arg(c.text);
  } else if constexpr (std::is_same_v<T, Announce>) {
    w.arg(c.text);
  } else if constexpr (std::is_same_v<T, Chat>) {
    w.flag(c.team, "team", "all").arg(c.client).arg(c.tag).arg(c.text);
  } else if constexpr (std::is_same_v<T, Scores>) {
    w.arg(c.start).arg(c.total).arg(c.axis).arg(c.allies).arg(c.limit);
    for (const ScoreRow& row : c.rows) w.arg(score_row_text(row));
  } else if constexpr (std::is_same_v<T, ClientScore>) {
    w.arg(c.client).arg(c.score);
  } else if constexpr (std::is_same_v<T, Obituary>) {
    w.arg(c.killer).arg(c.victim).arg(c.weapon).arg(c.mean).flag(c.headshot, "1", "0");
  } else if constexpr (std::is_same_v<T, Stat>) {
    w.arg(c.index).arg(c.value);
  } else if constexpr (std::is_same_v<T, Vision>) {
    w.flag(c.night, "night", "naked").arg(c.name).arg(c.ms);
  } else if constexpr (std::is_same_v<T, ShellShock>) {
    w.arg(c.name).arg(c.ms);
  }
}

// ----- reading

enum class Tokenized : std::uint8_t { Ok, Unterminated };

// Spaces (and only spaces) separate tokens. A quoted token ends at its closing quote, whatever follows.
Tokenized tokenize(std::string_view text, std::vector<std::string>& tokens) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (text[i] != '"') {
      // With no further space, find returns npos and the minimum takes the rest of the text. A
      // quote inside such a token is an ordinary character.
      const std::size_t end = std::min(text.find(' ', i), text.size());
      tokens.emplace_back(text.substr(i, end - i));
      i = end;
      continue;
    }
    // The token is stored even when it is empty, so "" keeps its place as an argument and the
    // token count stays right.
    std::string token;
    ++i;
    for (;;) {
      if (i >= text.size()) return Tokenized::Unterminated;
      const char c = text[i++];
      if (c == '"') break;
      if (c != '\\') {
        token.push_back(c);
        continue;
      }
      // A backslash as the last character has nothing to escape, so the quote counts as
      // unterminated.
      if (i >= text.size()) return Tokenized::Unterminated;
      // Only n has a special meaning, a line break. Any other escaped character stands for itself,
      // which is how a quote or a backslash gets into a token.
      const char escaped = text[i++];
      token.push_back(escaped == 'n' ? '\n' : escaped);
    }
    tokens.push_back(std::move(token));
  }
  return Tokenized::Ok;
}

template <std::integral Int>
bool read_number(const std::string& token, Int& out) {
  const auto value = util::parse_decimal<Int>(token);
  if (!value) return false;
  out = *value;
  return true;
}

// On a value outside the range, out has already been overwritten, so callers must not use it after
// false.
bool read_in_range(const std::string& token, std::int32_t low, std::int32_t high, std::int32_t& out) {
  return read_number(token, out) && out >= low && out <= high;
}

std::optional<ScoreRow> read_score_row(std::string_view token) {
  std::int32_t parts[9];
  std::size_t count = 0;
  // Takes one number up to each comma and ends early at the last piece, so a row with eight
  // numbers leaves count at 8 and is refused below. Text after a ninth comma is not read.
  while (count < 9) {
    const auto comma = token.find(',');
    const auto value = util::parse_decimal<std::int32_t>(token.substr(0, comma));
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (comma == std::string_view::npos) break;
    token.remove_prefix(comma + 1);
  }
  if (count < 9) return std::nullopt;
  const auto in = [](std::int32_t v, std::int32_t high) { return v >= 0 && v <= high; };
  // Checks the ranges before the casts below narrow the values: without this, a client of 70000
  // would turn into 4464.
  if (!in(parts[0], 0xFFFF) || !in(parts[6], 0xFFFF) || !in(parts[7], 0xFF) || !in(parts[8], 0xFF)) return std::nullopt;
  return ScoreRow{static_cast<std::uint16_t>(parts[0]),    parts[1], parts[2], parts[3], parts[4], parts[5],
                  static_cast<std::uint16_t>(parts[6]), static_cast<std::uint8_t>(parts[7]),
                  static_cast<std::uint8_t>(parts[8])};
}

std::optional<PrintKind> read_print_kind(std::string_view word) {
  // The position of the word is the value of the enum, the reverse of the lookup in write_args, so
  // kPrintKindWords must follow the order of PrintKind.
  for (std::size_t i = 0; i < std::size(kPrintKindWords); ++i)
    if (word == kPrintKindWords[i]) return static_cast<PrintKind>(i);
  return std::nullopt;
}

// The position of a type in the variant, known at compile time and so usable as a case label.
template <class T>
constexpr std::size_t kind_of = util::variant_index<T, ServerCommand>;

// The command for a known word, or nothing when its tokens do not fit. `t` holds the word first.
std::optional<ServerCommand> read_command(std::size_t kind, std::vector<std::string>& t) {
  using namespace command;
  // Counts the word too, so a command with one argument needs n to be 2. Each case checks n before
  // it touches t[1] and beyond.
  const std::size_t n = t.size();
  switch (kind) {
    case kind_of<Map>:
      if (n != 2) return std::nullopt;
      return Map{std::move(t[1])};
    case kind_of<ConfigStrings>: {
      // At least one pair is needed, and the total must be odd: the word and two pairs make 5
      // tokens and reserve room for 2 strings.
      if (n < 3 || n % 2 == 0) return std::nullopt;
      ConfigStrings c;
      c.strings.reserve((n - 1) / 2);
      for (std::size_t i = 1; i < n; i += 2) {
        std::uint16_t index = 0;
        if (!read_number(t[i], index)) return std::nullopt;
        c.strings.emplace_back(index, std::move(t[i + 1]));
      }
      return c;
    }
    case kind_of<GameStateEnd>:
      if (n != 1) return std::nullopt;
      return GameStateEnd{};
    case kind_of<SetDvar>:
      if (n != 3) return std::nullopt;
      return SetDvar{std::move(t[1]), std::move(t[2])};
    case kind_of<OpenMenu>:
      if (n != 3) return std::nullopt;
      // Only "1" means true; any other token reads as false and does not fail the command.
      return OpenMenu{std::move(t[1]), t[2] == "1"};
    case kind_of<CloseMenu>:
      if (n != 2) return std::nullopt;
      return CloseMenu{std::move(t[1])};
    case kind_of<CloseIngameMenu>:
      if (n != 1) return std::nullopt;
      return CloseIngameMenu{};
    case kind_of<Print>: {
      if (n != 3) return std::nullopt;
      const auto print_kind = read_print_kind(t[1]);
      if (!print_kind) return std::nullopt;
      return Print{*print_kind, std::move(t[2])};
    }
    case kind_of<Announce>:
      if (n != 2) return std::nullopt;
      return Announce{std::move(t[1])};
    case kind_of<Chat>: {
      Chat c;
      if (n != 5 || !read_number(t[2], c.client) || !read_number(t[3], c.tag)) return std::nullopt;
      // Any word other than "team" counts as a message to all.
      c.team = t[1] == "team";
      c.text = std::move(t[4]);
      return c;
    }
    case kind_of<Scores>: {
      // The word and five leading numbers make 6 tokens, and the rows are optional. This check
      // also keeps n - 6 below from going negative and wrapping.
      if (n < 6) return std::nullopt;
      Scores c;
      // Read as 32-bit values first so that the range can be checked before they are narrowed to
      // 16 bits.
      std::int32_t start = 0;
      std::int32_t total = 0;
      if (!read_in_range(t[1], 0, 0xFFFF, start) || !read_in_range(t[2], 0, 0xFFFF, total) ||
          !read_number(t[3], c.axis) || !read_number(t[4], c.allies) || !read_number(t[5], c.limit))
        return std::nullopt;
      c.start = static_cast<std::uint16_t>(start);
      c.total = static_cast<std::uint16_t>(total);
      c.rows.reserve(n - 6);
      for (std::size_t i = 6; i < n; ++i) {
        auto row = read_score_row(t[i]);
        // One bad row refuses the whole command, so a caller never gets a partial table.
        if (!row) return std::nullopt;
        c.rows.push_back(*row);
      }
      return c;
    }
    case kind_of<ClientScore>: {
      ClientScore c;
      if (n != 3 || !read_number(t[1], c.client) || !read_number(t[2], c.score)) return std::nullopt;
      return c;
    }
    case kind_of<Obituary>: {
      Obituary c;
      if (n != 6 || !read_number(t[1], c.killer) || !read_number(t[2], c.victim)) return std::nullopt;
      c.weapon = std::move(t[3]);
      c.mean = std::move(t[4]);
      c.headshot = t[5] == "1";
      return c;
    }
    case kind_of<Stat>: {
      Stat c;
      if (n != 3 || !read_number(t[1], c.index) || !read_number(t[2], c.value)) return std::nullopt;
      return c;
    }
    case kind_of<Vision>: {
      Vision c;
      if (n != 4 || !read_number(t[3], c.ms)) return std::nullopt;
      c.night = t[1] == "night";
      c.name = std::move(t[2]);
      return c;
    }
    case kind_of<ShellShock>: {
      ShellShock c;
      if (n != 3 || !read_number(t[2], c.ms)) return std::nullopt;
      c.name = std::move(t[1]);
      return c;
    }
    default:
      return std::nullopt;
  }
}


}  // namespace

std::string encode_server_command(const ServerCommand& command) {
  return std::visit(
      [&](const auto& c) {
        // Uses the index of the variant itself, which matches the type that visit hands to
        // write_args.
        Writer w(command.index());
        write_args(w, c);
        return w.take();
      },
      command);
}

std::optional<ServerCommand> parse_server_command(std::string_view text) {
  std::vector<std::string> tokens;
  if (tokenize(text, tokens) == Tokenized::Unterminated) {
    static logging::dedup::DedupSite site;
    logging::debug(site, "unterminated", kTarget, "server command with an unterminated quote not parsed");
    return std::nullopt;
  }
  // An empty text or one of spaces only has no word to look up.
  if (tokens.empty()) return std::nullopt;
  std::size_t kind = 0;
  while (kind < std::size(kServerCommandWords) && kServerCommandWords[kind] != tokens[0]) ++kind;
  // The comparison is exact, including case, and an unknown word is refused without a log entry.
  if (kind == std::size(kServerCommandWords)) return std::nullopt;

  const std::size_t args = tokens.size() - 1;
  auto command = read_command(kind, tokens);
  if (!command) {
    // A malformed ClientScore also returns nothing, but it is the one known word for which no
    // warning is logged.
    if (kind != kind_of<command::ClientScore>) {
      static logging::dedup::DedupSite site;
      logging::warn(site, kServerCommandWords[kind], kTarget, "UI server command not parsed",
                    {{"command", kServerCommandWords[kind]}, {"args", args}});
    }
    return std::nullopt;
  }
  // The tokens fit, but the name still has to pass the character check. The get cannot throw,
  // because read_command returns a Map for this kind.
  if (kind == kind_of<command::Map> && !is_plain_map_name(std::get<command::Map>(*command).name)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "bad-map-name", kTarget, "map command naming no plain map name refused",
                  {{"name", std::get<command::Map>(*command).name}});
    return std::nullopt;
  }
  return command;
}

bool is_plain_map_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // Compares with ASCII ranges, so the locale has no influence and bytes of multi-byte
    // characters fail. "town_2-b" passes, while "../town" fails at its first dot, and a slash or a
    // space is refused as well.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace net::ui
