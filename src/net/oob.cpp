/*
 * Turns OobMessage values into datagrams and datagrams back into values. On the way out, encode
 * visits the variant and write_fields appends the marker, the command word and the fields through
 * one Writer. On the way in, decode_checked tests the marker, then tries the forms in a fixed
 * order: file chunk, print, status answer, and last the commands whose word ends at a space. The
 * peek functions apply the same rules but return views into the caller's datagram, so those views
 * last only as long as its bytes. Nothing is kept between calls.
 */
#include "net/oob.h"

#include <fmt/format.h>

#include <algorithm>
#include <concepts>
#include <cstring>
#include <limits>
#include <type_traits>

#include "util/utf8.h"
#include "util/variant_index.h"

namespace net::oob {
namespace {

// ----- writing

class Writer {
 public:
  Writer() { bytes_.assign(kMarker.begin(), kMarker.end()); }

  // The kind indexes kCommandWords directly, so it must be a valid OobMessage index; kind_of
  // supplies one.
  Writer& word(std::size_t kind) { return text(kCommandWords[kind]); }
  Writer& text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  Writer& ch(char c) {
    bytes_.push_back(static_cast<std::uint8_t>(c));
    return *this;
  }
  template <std::integral I>
  Writer& number(I value) {
    // The longest 64-bit values take 20 characters, such as -9223372036854775808, so 24 is enough.
    // format_to adds no terminator, which is why the length comes from the end pointer.
    char buffer[24];
    const auto end = fmt::format_to(buffer, "{}", value);
    return text(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  // A space, then the field.
  template <std::integral I>
  Writer& arg(I value) {
    return ch(' ').number(value);
  }
  // The replacement goes byte by byte and keeps the length. It cannot damage a multi-byte UTF-8
  // character, whose bytes are all 0x80 or above and so never equal a quote or line break.
  Writer& quoted(std::string_view field) {
    ch(' ').ch('"');
    for (const char c : field) ch(c == '"' || c == '\n' || c == '\r' ? '\'' : c);
    return ch('"');
  }
  Writer& info(const InfoList& list) {
    std::string text_form;
    append_info(text_form, list);
    return text(text_form);
  }
  Writer& bytes(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  // Moves the buffer out, marker included, so this must be the last call on a Writer.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The position of T in OobMessage, which is also the index of its word in kCommandWords. The
// decoder uses it for case labels, so both directions follow the same order.
template <class T>
constexpr std::size_t kind_of = util::variant_index<T, OobMessage>;

// Each branch fixes the wire order of one kind's fields, and the matching decode branch must read
// them in that order. A change here needs the same change there.
template <class T>
void write_fields(Writer& w, const T& m) {
  constexpr std::size_t kind = kind_of<T>;
  w.word(kind);
  if constexpr (std::is_same_v<T, Challenge> || std::is_same_v<T, GetInfo> || std::is_same_v<T, GetStatus> ||
                std::is_same_v<T, GetManifest>) {
    w.arg(m.challenge);
  } else if constexpr (std::is_same_v<T, Heartbeat>) {
    w.arg(m.protocol);
  } else if constexpr (std::is_same_v<T, Connect>) {
    w.arg(m.challenge).arg(m.protocol).arg(m.qport).arg(m.pure).quoted(m.name).quoted(m.password);
  } else if constexpr (std::is_same_v<T, InfoResponse>) {
    w.ch(' ').info(m.info);
  } else if constexpr (std::is_same_v<T, StatusResponse>) {
    // The word is followed by a line feed, not a space, because decode_checked recognises a status
    // answer by that. The info takes one line and each player another, for example 5 40 "ann".
    w.ch('\n').info(m.info).ch('\n');
    for (const StatusPlayer& p : m.players) w.number(p.score).arg(p.ping).quoted(p.name).ch('\n');
  } else if constexpr (std::is_same_v<T, Error>) {
    w.ch(' ').text(m.text);
  } else if constexpr (std::is_same_v<T, Rcon>) {
    // The command goes last and unquoted, so its own quotes survive; decode_rcon takes everything
    // after the password as the command.
    w.quoted(m.password).ch(' ').text(m.command);
  } else if constexpr (std::is_same_v<T, Print>) {
    w.ch('\n').text(m.text);
  } else if constexpr (std::is_same_v<T, GetFile>) {
    // The offset travels before the name, unlike the order of the struct's members; decode_words
    // reads it back as the second word.
    w.arg(m.challenge).arg(m.offset).quoted(m.name);
  } else if constexpr (std::is_same_v<T, FileChunk>) {
    // No data length is sent: the chunk's data is whatever follows the first line feed up to the
    // end of the datagram.
    w.arg(m.total).arg(m.offset).ch('\n').bytes(m.data);
  } else if constexpr (std::is_same_v<T, Manifest>) {
    w.arg(m.index).arg(m.count).arg(m.file.size).arg(m.file.crc).quoted(m.file.name).quoted(m.www);
  } else if constexpr (std::is_same_v<T, GetServers>) {
    w.arg(m.challenge).arg(m.protocol);
  } else if constexpr (std::is_same_v<T, Servers>) {
    std::string text_form;
    // The space comes before each address, so the first is parted from the command word and an
    // empty list writes the word alone.
    for (const Address& a : m.addresses) {
      text_form.push_back(' ');
      append_address(text_form, a);
    }
    w.text(text_form);
  } else {
    // A new kind that has fields but no branch above stops the build here instead of being sent
    // without them.
    static_assert(std::is_empty_v<T>, "every kind with fields is written above");
  }
}

// ----- reading

template <std::integral I>
std::optional<I> parse_number(std::string_view text) {
  bool negative = false;
  // A plus is accepted for every type, a minus only for signed ones. For an unsigned type the
  // minus stays in the text and fails the digit test below. Only one sign is removed, so "--1" is
  // refused too.
  if (!text.empty() && (text[0] == '+' || (std::is_signed_v<I> && text[0] == '-'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes are gathered unsigned; the limit of a negative number is one past the positive one.
  using U = std::make_unsigned_t<I>;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<I>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<I>::max());
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never passes the limit or wraps. For a 16-bit field the
    // limit is 65535: after 6553, the digit 5 gives (65535 - 5) / 10 = 6553 and is accepted, while
    // 6 gives 6552 and is refused.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negated as unsigned because the lowest value has no positive counterpart: for 32 bits, 0 -
  // 2147483648 wraps to the bit pattern of -2147483648, where a signed negation would overflow.
  if (negative) return static_cast<I>(static_cast<U>(0) - static_cast<U>(value));
  return static_cast<I>(value);
}

// The white space character at the start of the text: its length, or 0 when the text starts otherwise.
std::size_t white_space_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  // A byte below 0x80 is a whole character in UTF-8, so plain ASCII text never needs the decoder.
  if (c < 0x80) return util::is_white_space(c) ? 1 : 0;
  const util::Utf8Char ch = util::decode_one(text);
  return util::is_white_space(ch.code) ? ch.length : 0;
}

std::string_view skip_white_space(std::string_view text) {
  while (const std::size_t length = white_space_at(text)) text.remove_prefix(length);
  return text;
}

// The words between runs of white space.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
  text = skip_white_space(text);
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && white_space_at(text.substr(end)) == 0) {
      // Steps over whole characters, so the white space test never starts inside one. The minimum
      // of 1 guarantees progress whatever length the decoder reports.
      end += std::max<std::size_t>(1, util::decode_one(text.substr(end)).length);
    }
    // The visitor returns false to stop the walk. A word is never empty, since white space was
    // skipped before it.
    if (!visit(text.substr(0, end))) return;
    text = skip_white_space(text.substr(end));
  }
}

// Treats drop as a set of bytes, not a suffix: they are removed from the end in any order and
// number until another byte is met.
std::string_view without_trailing(std::string_view text, std::string_view drop) {
  while (!text.empty() && drop.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

using Decoded = std::expected<OobMessage, DecodeFault>;

Decoded bad_number() { return std::unexpected(DecodeFault::BadNumber); }
Decoded missing_argument() { return std::unexpected(DecodeFault::MissingArgument); }

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The trailing space is part of the match, so a longer word that merely begins with filechunk is
// not taken for a chunk.
constexpr std::string_view kChunkWord = "filechunk ";

bool is_file_chunk(std::span<const std::uint8_t> datagram) {
  // The size comes first: it keeps the marker comparison and the subspan within the datagram.
  return datagram.size() >= kMarker.size() + kChunkWord.size() &&
         std::equal(kMarker.begin(), kMarker.end(), datagram.begin()) &&
         as_text(datagram.subspan(kMarker.size(), kChunkWord.size())) == kChunkWord;
}

// The datagram must pass is_file_chunk.
std::expected<FileChunkView, DecodeFault> read_file_chunk(std::span<const std::uint8_t> datagram) {
  constexpr std::size_t kHeaderStart = kMarker.size() + kChunkWord.size();
  const auto* begin = datagram.data() + kHeaderStart;
  const auto* line_end = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', datagram.size() - kHeaderStart));
  if (line_end == nullptr) return std::unexpected(DecodeFault::ChunkHeader);
  const std::string_view header = as_text({begin, line_end});
  // Only the header line has to be UTF-8; the data after it may be any bytes.
  if (!util::is_valid_utf8(header)) return std::unexpected(DecodeFault::NotUtf8);
  const std::size_t space = header.find(' ');
  if (space == std::string_view::npos) return std::unexpected(DecodeFault::ChunkHeader);
  const auto total = parse_number<std::uint64_t>(header.substr(0, space));
  // Everything after the first space must be the offset, so a header such as "1000 0 x" fails as a
  // number and is refused.
  const auto offset = parse_number<std::uint64_t>(header.substr(space + 1));
  if (!total || !offset) return std::unexpected(DecodeFault::ChunkHeader);
  // The data starts just past the line feed and is empty when nothing follows it.
  return FileChunkView{*total, *offset, {line_end + 1, datagram.data() + datagram.size()}};
}

// Copies the data, so the message, unlike the view it is built from, can outlive the datagram.
Decoded decode_file_chunk(std::span<const std::uint8_t> datagram) {
  const auto chunk = read_file_chunk(datagram);
  if (!chunk) return std::unexpected(chunk.error());
  return FileChunk{chunk->total, chunk->offset, std::vector<std::uint8_t>(chunk->data.begin(), chunk->data.end())};
}

StatusResponse decode_status(std::string_view body) {
  StatusResponse status;
  // find gives npos when there is no line feed, and min turns that into the body's size: the whole
  // body is then info and there are no players.
  const std::size_t info_end = std::min(body.find('\n'), body.size());
  status.info = parse_info(body.substr(0, info_end));
  std::string_view players = info_end < body.size() ? body.substr(info_end + 1) : std::string_view{};
  while (!players.empty()) {
    const std::size_t end = std::min(players.find('\n'), players.size());
    std::string_view line = players.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A line that does not parse is left out and the rest of the answer is still used.
    if (auto player = parse_status_player(line)) status.players.push_back(std::move(*player));
    players = end < players.size() ? players.substr(end + 1) : std::string_view{};
  }
  return status;
}

// Splits the password from the command by hand, so that the command keeps its quotes and inner
// spacing as sent. For "a b" say  hi, with the quotes, the password is a b and the command is say
// hi with both spaces.
Rcon decode_rcon(std::string_view rest) {
  Rcon rcon;
  const std::string_view r = skip_white_space(rest);
  std::string_view command;
  if (r.starts_with('"')) {
    const std::size_t close = r.find('"', 1);
    if (close == std::string_view::npos) {
      // Without a closing quote all the remaining text is the password and the command stays
      // empty.
      rcon.password = r.substr(1);
    } else {
      rcon.password = r.substr(1, close - 1);
      command = r.substr(close + 1);
    }
  } else {
    std::size_t end = 0;
    std::size_t white = 0;
    // white keeps the byte length of the character that ended the password, which may be more than
    // one, so the command can start right after it.
    while (end < r.size() && (white = white_space_at(r.substr(end))) == 0) {
      end += std::max<std::size_t>(1, util::decode_one(r.substr(end)).length);
    }
    rcon.password = r.substr(0, end);
    if (end < r.size()) command = r.substr(end + white);
  }
  rcon.command = skip_white_space(command);
  return rcon;
}

// Decodes the kinds that mix numbers with quoted text: connect, getfile and manifest. Too few
// words is reported before any number is parsed, so a short message gives MissingArgument even if
// its numbers are bad too. Words beyond those used are ignored.
Decoded decode_words(std::size_t kind, std::string_view rest) {
  const std::vector<std::string> words = split_args(rest);
  // Gives an empty view for an absent word, which makes the last field of connect and manifest
  // optional. The views point into words, so results must copy them.
  const auto word = [&](std::size_t i) { return i < words.size() ? std::string_view(words[i]) : std::string_view(); };
  switch (kind) {
    case kind_of<Connect>: {
      if (words.size() < 5) return missing_argument();
      const auto challenge = parse_number<std::uint32_t>(words[0]);
      const auto protocol = parse_number<std::uint32_t>(words[1]);
      const auto qport = parse_number<std::uint16_t>(words[2]);
      const auto pure = parse_number<std::uint32_t>(words[3]);
      if (!challenge || !protocol || !qport || !pure) return bad_number();
      return Connect{*challenge, *protocol, *qport, *pure, words[4], std::string(word(5))};
    }
    case kind_of<GetFile>: {
      if (words.size() < 3) return missing_argument();
      const auto challenge = parse_number<std::uint32_t>(words[0]);
      const auto offset = parse_number<std::uint64_t>(words[1]);
      if (!challenge || !offset) return bad_number();
      return GetFile{*challenge, words[2], *offset};
    }
    case kind_of<Manifest>: {
      if (words.size() < 5) return missing_argument();
      const auto index = parse_number<std::uint16_t>(words[0]);
      const auto count = parse_number<std::uint16_t>(words[1]);
      const auto size = parse_number<std::uint64_t>(words[2]);
      const auto crc = parse_number<std::uint32_t>(words[3]);
      if (!index || !count || !size || !crc) return bad_number();
      return Manifest{*index, *count, File{words[4], *size, *crc}, std::string(word(5))};
    }
    default: break;
  }
  // decode_command handles the other kinds itself, so this is reached only if a kind is added to
  // the vocabulary without a case.
  return std::unexpected(DecodeFault::UnknownWord);
}

// A kind whose one field is a number, with white space around it.
template <class Kind>
Decoded one_number(std::string_view rest) {
  // The whole remainder must be one number: "5 6" is refused, and so is an empty remainder, as
  // BadNumber and not MissingArgument.
  if (const auto n = parse_number<std::uint32_t>(util::trim_unicode(rest))) return Kind{*n};
  return bad_number();
}

Decoded decode_command(std::string_view text) {
  const std::size_t space = text.find(' ');
  // Without a space, npos makes the whole text the word. The lookup is exact and case-sensitive.
  const std::string_view word = text.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
  // Print, statusResponse and filechunk were recognised before: met here, they have the wrong form.
  const auto* found = std::find(kCommandWords.begin(), kCommandWords.end(), word);
  if (found == kCommandWords.end()) return std::unexpected(DecodeFault::UnknownWord);
  const auto kind = static_cast<std::size_t>(found - kCommandWords.begin());
  switch (kind) {
    // The kinds without fields ignore whatever follows their word.
    case kind_of<GetChallenge>: return GetChallenge{};
    case kind_of<ConnectResponse>: return ConnectResponse{};
    case kind_of<Disconnect>: return Disconnect{};
    case kind_of<Flatline>: return Flatline{};
    case kind_of<Challenge>: return one_number<Challenge>(rest);
    case kind_of<GetInfo>: return one_number<GetInfo>(rest);
    case kind_of<GetStatus>: return one_number<GetStatus>(rest);
    case kind_of<GetManifest>: return one_number<GetManifest>(rest);
    case kind_of<Heartbeat>: return one_number<Heartbeat>(rest);
    case kind_of<InfoResponse>: return InfoResponse{parse_info(rest)};
    case kind_of<Error>: return Error{std::string(rest)};
    case kind_of<Rcon>: return decode_rcon(rest);
    case kind_of<GetServers>: {
      std::optional<std::uint32_t> numbers[2];
      std::size_t seen = 0;
      for_each_word(rest, [&](std::string_view w) {
        numbers[seen++] = parse_number<std::uint32_t>(w);
        // Stopping after the second word keeps seen within the two-element array; later words are
        // ignored.
        return seen < 2;
      });
      if (seen < 2) return missing_argument();
      if (!numbers[0] || !numbers[1]) return bad_number();
      return GetServers{*numbers[0], *numbers[1]};
    }
    case kind_of<Servers>: {
      Servers servers;
      for_each_word(rest, [&](std::string_view w) {
        // Words that are not addresses are skipped and do not count towards kMaxServers.
        if (auto address = parse_address(w)) servers.addresses.push_back(*address);
        return servers.addresses.size() < kMaxServers;
      });
      return servers;
    }
    case kind_of<Print>:
    case kind_of<StatusResponse>:
    case kind_of<FileChunk>: return std::unexpected(DecodeFault::UnknownWord);
    default: return decode_words(kind, rest);
  }
}

}  // namespace

std::string_view decode_fault_key(DecodeFault fault) {
  switch (fault) {
    case DecodeFault::Short: return "short";
    case DecodeFault::NoMarker: return "no-marker";
    case DecodeFault::NotUtf8: return "not-utf8";
    case DecodeFault::UnknownWord: return "unknown-word";
    case DecodeFault::MissingArgument: return "missing-argument";
    case DecodeFault::BadNumber: return "bad-number";
    case DecodeFault::ChunkHeader: return "chunk-header";
  }
  // The switch has no default, so a compiler can warn when a new fault lacks a case; only a value
  // outside the enumeration gets here.
  return "unknown";
}

std::vector<std::uint8_t> encode(const OobMessage& message) {
  Writer writer;
  std::visit([&](const auto& m) { write_fields(writer, m); }, message);
  return writer.take();
}

std::expected<OobMessage, DecodeFault> decode_checked(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kMarker.size()) return std::unexpected(DecodeFault::Short);
  if (!std::equal(kMarker.begin(), kMarker.end(), datagram.begin())) return std::unexpected(DecodeFault::NoMarker);
  // Must come before the UTF-8 test on the whole text, which a chunk's raw data could fail.
  if (is_file_chunk(datagram)) return decode_file_chunk(datagram);
  std::string_view text = as_text(datagram.subspan(kMarker.size()));
  if (!util::is_valid_utf8(text)) return std::unexpected(DecodeFault::NotUtf8);
  if (text.size() > 5 && text.starts_with("print\n")) {
    // Print is handled before line feeds are stripped, so those ending its text are kept and only
    // trailing zero bytes go. The explicit length is needed because a view made from the literal
    // alone would stop at the zero and be empty.
    return Print{std::string(without_trailing(text.substr(6), std::string_view("\0", 1)))};
  }
  // Removes line endings and terminators that senders may append, including the line feed after
  // the last player line.
  text = without_trailing(text, std::string_view("\n\0", 2));
  if (text.size() >= 15 && text.starts_with("statusResponse\n")) return decode_status(text.substr(15));
  return decode_command(text);
}

std::optional<OobMessage> decode(std::span<const std::uint8_t> datagram) {
  auto decoded = decode_checked(datagram);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Uses the same test and reader as decode_checked, so both accept exactly the same chunks.
std::optional<FileChunkView> peek_file_chunk(std::span<const std::uint8_t> datagram) {
  if (!is_file_chunk(datagram)) return std::nullopt;
  const auto chunk = read_file_chunk(datagram);
  if (!chunk) return std::nullopt;
  return *chunk;
}

std::optional<std::string_view> peek_info_response(std::span<const std::uint8_t> datagram) {
  // decode_checked's steps for this one kind; the command word is looked at first, so that other kinds
  // cost no UTF-8 check here.
  constexpr std::string_view kWord = kCommandWords[kind_of<InfoResponse>];
  if (datagram.size() < kMarker.size() + kWord.size()) return std::nullopt;
  if (!std::equal(kMarker.begin(), kMarker.end(), datagram.begin())) return std::nullopt;
  std::string_view text = as_text(datagram.subspan(kMarker.size()));
  if (!text.starts_with(kWord) || !util::is_valid_utf8(text)) return std::nullopt;
  while (text.back() == '\n' || text.back() == '\0') text.remove_suffix(1);  // never into the word
  // The word is the text up to its first space, so the word alone or the word and a space.
  if (text.size() == kWord.size()) return std::string_view{};
  // The text is longer than the word here, so the index is in range. Any character but a space
  // means a different, longer word.
  if (text[kWord.size()] != ' ') return std::nullopt;
  return text.substr(kWord.size() + 1);
}

std::vector<Print> split_text(std::string_view text) {
  std::vector<Print> pieces;
  while (text.size() > kMaxPrintBytes) {
    // The piece may be shorter than the limit, to avoid cutting a character, so the text advances
    // by the piece's real size. 3000 ASCII bytes give pieces of 1294, 1294 and 412.
    const std::string_view piece = util::utf8_prefix(text, kMaxPrintBytes);
    pieces.push_back(Print{std::string(piece)});
    text.remove_prefix(piece.size());
  }
  // Holds the remainder: a text of exactly the limit stays one piece, and an empty text gives one
  // empty Print.
  pieces.push_back(Print{std::string(text)});
  return pieces;
}

std::optional<StatusPlayer> parse_status_player(std::string_view line) {
  const std::vector<std::string> words = split_args(line);
  // Score and ping are required and must both fit 32 signed bits; words after the name are
  // ignored.
  if (words.size() < 2) return std::nullopt;
  const auto score = parse_number<std::int32_t>(words[0]);
  const auto ping = parse_number<std::int32_t>(words[1]);
  if (!score || !ping) return std::nullopt;
  return StatusPlayer{*score, *ping, words.size() > 2 ? words[2] : std::string()};
}

// An empty result means the password is acceptable; otherwise the text is the explanation, a
// literal that stays valid for the whole run.
std::optional<std::string_view> password_fault(std::string_view password) {
  if (password.find('"') != std::string_view::npos) {
    return "a password cannot hold a double quote: it would reach the server as an apostrophe";
  }
  if (password.find_first_of("\n\r") != std::string_view::npos) {
    return "a password cannot hold a line break: it would reach the server as an apostrophe";
  }
  return std::nullopt;
}

}  // namespace net::oob
