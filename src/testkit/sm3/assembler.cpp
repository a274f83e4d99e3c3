/*
 * Turns a text listing into shader tokens, one statement at a time. Assembler::run cuts the
 * listing into lines without comments, and statement picks a handler by the first word; the
 * handlers parse operands with the free functions and append to one shared token vector. The
 * version must come first, since it is both the first token and an input to the constant table.
 * Constants are held back until a statement of another kind, or the end of the listing, writes
 * them as one comment block. Errors leave through bad, which does not return.
 */
#include "testkit/sm3/assembler.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "sm3/opcodes.h"
#include "sm3/program.h"
#include "util/bytes.h"
#include "util/check.h"
#include "util/decimal.h"

namespace testkit {
namespace {

constexpr std::uint32_t kOperandBit = 1u << 31;  // set on every operand token, as compilers write them
// Tells a reader of the tokens that an address token follows this operand token.
constexpr std::uint32_t kRelativeBit = 1u << 13;
constexpr std::uint32_t kFullMask = 0xF;
constexpr std::uint32_t kModifierNot = 13;

// Being noreturn, it can end a function that has a result, as in component and usage_number, and
// callers need no return after it.
[[noreturn]] void bad(std::string_view line, std::string_view why) {
  util::panic(fmt::format("assemble_sm3: {} in \"{}\"", why, line));
}

// The carriage return is cut at the back so that listings with CRLF line ends parse like others.
// The result is a view into the caller's text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Empty parts are dropped, so several spaces in a row act as one separator and blank lines vanish;
// "a,,b" gives two parts. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    const std::string_view part = trim(text.substr(0, at));
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}


// The cast keeps negative numbers as two's complement, so -1 in a defi becomes 0xFFFFFFFF.
std::uint32_t integer_or_bad(std::string_view line, std::string_view word) {
  const auto value = util::parse_listing_integer(word);
  if (!value) bad(line, fmt::format("\"{}\" is no number", word));
  return static_cast<std::uint32_t>(*value);
}

// A float, or a bit pattern in hex.
std::uint32_t float_bits(std::string_view line, std::string_view word) {
  // Hex skips the float parser, so an exact pattern such as the NaN 0x7FC00001 reaches the token
  // unchanged, while "-2" is converted to 0xC0000000.
  if (word.starts_with("0x")) return integer_or_bad(line, word);
  float value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops at the first character it can't use, so the end must be compared as well to
  // refuse a word like "1.0f".
  if (error != std::errc{} || end != word.data() + word.size()) bad(line, fmt::format("\"{}\" is no float", word));
  return std::bit_cast<std::uint32_t>(value);
}

// Several names can share a raw type and differ just in number: oPos, oFog and oPts are registers
// 0, 1 and 2 of type 4.
struct RegisterName {
  std::string_view prefix;
  std::uint32_t raw_type;
  std::optional<std::uint32_t> fixed_number;  // for the names that are one register
};

// Longest names first, so that "oPos" is not read as "o" and "Pos".
constexpr RegisterName kRegisterNames[] = {
    {"oDepth", 9, 0}, {"vFace", 17, 1}, {"oPos", 4, 0}, {"oFog", 4, 1}, {"oPts", 4, 2}, {"vPos", 17, 0},
    {"aL", 15, 0},    {"oC", 8, {}},    {"oD", 5, {}},  {"oT", 6, {}},  {"r", 0, {}},   {"v", 1, {}},
    {"c", 2, {}},     {"a", 3, {}},     {"o", 6, {}},   {"i", 7, {}},   {"s", 10, {}},  {"b", 14, {}},
    {"l", 18, {}},    {"p", 19, {}},
};

struct ParsedRegister {
  std::uint32_t raw_type = 0;
  std::uint32_t number = 0;
};

// The five-bit type is split: its low three bits go to bits 28-30 and its upper two to bits 11-12,
// around the number in bits 0-10. For s1, type 10 (binary 01010) gives 2 << 28 and 1 << 11, so the
// token is 0xA0000801 before the swizzle is added.
std::uint32_t register_token(ParsedRegister reg) {
  return kOperandBit | (reg.raw_type & 0x7) << 28 | ((reg.raw_type >> 3) & 0x3) << 11 | (reg.number & 0x7FF);
}

// A register name and number from the start of `text`, which is advanced past them.
ParsedRegister read_register(std::string_view line, std::string_view& text) {
  ParsedRegister reg;
  // The raw form "[20]7" names the type by number and then falls through to the digits below, as
  // an ordinary prefix does.
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) bad(line, "raw register type without ]");
    reg.raw_type = integer_or_bad(line, text.substr(1, close - 1));
    text.remove_prefix(close + 1);
  } else {
    const RegisterName* name = nullptr;
    // The first matching prefix wins, which is why the order of the table matters.
    for (const RegisterName& candidate : kRegisterNames) {
      if (text.starts_with(candidate.prefix)) {
        name = &candidate;
        break;
      }
    }
    if (name == nullptr) bad(line, fmt::format("no register in \"{}\"", text));
    text.remove_prefix(name->prefix.size());
    reg.raw_type = name->raw_type;
    // Names with a fixed number return before the digit scan, which would otherwise refuse "oPos"
    // for having no number.
    if (name->fixed_number) {
      reg.number = *name->fixed_number;
      return reg;
    }
  }
  // Just the digits are consumed; what follows, such as ".xy" or "[a0.x]", stays in `text` for the
  // caller to read.
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) bad(line, "register without number");
  reg.number = integer_or_bad(line, text.substr(0, digits));
  text.remove_prefix(digits);
  return reg;
}

std::uint8_t component(std::string_view line, char letter) {
  switch (letter) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: bad(line, fmt::format("no component '{}'", letter));
  }
}

// Swizzle bits (16-23) from ".xy" and the like; a short swizzle repeats its last letter.
std::uint32_t swizzle_bits(std::string_view line, std::string_view letters) {
  // 0xE4 is binary 11 10 01 00: two bits per component, the lowest pair for x, each component
  // selecting itself.
  if (letters.empty()) return 0xE4 << 16;  // xyzw
  if (letters.size() > 4) bad(line, "swizzle of more than four letters");
  std::uint32_t bits = 0;
  // The index stops at the last letter, which gives the repetition: ".xy" selects 0, 1, 1, 1, and
  // 0 + 4 + 16 + 64 is 0x54.
  for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{component(line, letters[std::min(i, letters.size() - 1)])} << (2 * i);
  return bits << 16;
}

// One bit per component, so the order of letters and repeats make no difference: ".xw" gives 1 | 8
// = 9 in bits 16-19. No letters means that all four components are written.
std::uint32_t mask_bits(std::string_view line, std::string_view letters) {
  if (letters.empty()) return kFullMask << 16;
  std::uint32_t mask = 0;
  for (const char letter : letters) mask |= 1u << component(line, letter);
  return mask << 16;
}

// One operand's tokens: the register token, then the address token when relatively addressed.
struct Operand {
  std::uint32_t token = 0;
  std::optional<std::uint32_t> address;
};

// "r0.xy", "c3[a0.x].w", "-v1_abs.x", "!p0.x", "r1_mod2".
Operand read_operand(std::string_view line, std::string_view written, bool is_dest) {
  std::string_view text = written;
  std::uint32_t modifier = 0;
  bool negate = false;
  if (text.starts_with('-')) {
    negate = true;
    text.remove_prefix(1);
  } else if (text.starts_with('!')) {
    modifier = kModifierNot;
    text.remove_prefix(1);
  }
  // A modifier suffix ("_abs") may stand before or after the swizzle; the register is read without it.
  std::string_view suffix;
  // A copy is needed because cutting a suffix out of the middle joins two separate pieces:
  // "r1_abs.x" becomes "r1.x". `text` is pointed at this string below, so it must live to the end
  // of the function; `suffix` still views the original text.
  std::string without_suffix(text);
  if (const auto underscore = text.find('_'); underscore != std::string_view::npos) {
    const auto dot = text.find('.', underscore);
    suffix = text.substr(underscore + 1, dot == std::string_view::npos ? std::string_view::npos : dot - underscore - 1);
    without_suffix = std::string(text.substr(0, underscore));
    if (dot != std::string_view::npos) without_suffix += text.substr(dot);
  }
  text = without_suffix;
  // Negation and absolute value share one modifier field, so the pair has its own number: 11 is
  // the absolute value, 12 its negation, and 1 below is negation alone.
  if (suffix == "abs") {
    modifier = negate ? 12 : 11;
  } else if (suffix.starts_with("mod")) {
    modifier = integer_or_bad(line, suffix.substr(3));
  } else if (!suffix.empty()) {
    bad(line, fmt::format("no operand modifier \"{}\"", suffix));
  } else if (negate) {
    modifier = 1;
  }

  Operand operand;
  const ParsedRegister reg = read_register(line, text);
  operand.token = register_token(reg);
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) bad(line, "relative address without ]");
    // The address register sits between the brackets and is parsed like any other register, with
    // its own swizzle. In c4[a0.y] it becomes 0xB0550000: type 3, number 0, and y repeated four
    // times.
    std::string_view inner = text.substr(1, close - 1);
    const ParsedRegister address = read_register(line, inner);
    std::string_view letters;
    if (inner.starts_with('.')) letters = inner.substr(1);
    operand.address = register_token(address) | swizzle_bits(line, letters);
    operand.token |= kRelativeBit;
    text.remove_prefix(close + 1);
  }
  std::string_view letters;
  // After the register and the optional address, just a dot with letters may remain. Any other
  // rest is refused here, so a typo can't be dropped silently.
  if (text.starts_with('.')) {
    letters = text.substr(1);
  } else if (!text.empty()) {
    bad(line, fmt::format("unexpected \"{}\"", text));
  }
  // The same bits mean different things by role: a destination has a write mask in bits 16-19, a
  // source has a swizzle in bits 16-23 and its modifier in bits 24-27. For a destination,
  // instruction fills bits 20-27 itself.
  if (is_dest) {
    operand.token |= mask_bits(line, letters);
  } else {
    operand.token |= swizzle_bits(line, letters) | (modifier & 0xF) << 24;
  }
  return operand;
}

// The address token must directly follow the operand it belongs to, before the next operand.
void put_operand(std::vector<std::uint32_t>& out, const Operand& operand) {
  out.push_back(operand.token);
  if (operand.address) out.push_back(*operand.address);
}

// Accepts "usage20" as a plain number; other names are looked up by trying the numbers from 0
// upward.
std::uint32_t usage_number(std::string_view line, std::string_view name) {
  if (name.starts_with("usage")) return integer_or_bad(line, name.substr(5));
  // The name "?" marks the end of the known usages, so the search relies on them being numbered
  // without a gap.
  for (std::uint32_t usage = 0; sm3::usage_name(usage) != "?"; ++usage) {
    if (sm3::usage_name(usage) == name) return usage;
  }
  bad(line, fmt::format("no usage \"{}\"", name));
}

// One .const line, held until the table is written. The class and type stay 0 when the line leaves
// them out.
struct Constant {
  std::string name;
  std::uint32_t set = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 1;
  std::uint32_t type_class = 0;
  std::uint32_t type = 0;
};

// Turns \xHH into one byte and copies all else as it stands, including a backslash that starts no
// complete escape. "a\xff\x00b" gives four bytes; the zero byte is kept, as std::string stores its
// length.
std::string unescape(std::string_view line, std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(integer_or_bad(line, fmt::format("0x{}", text.substr(i + 2, 2))));
      // Three characters here and one from the loop step past the four of the escape.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A CTAB comment: the tag, the header, one record and one type description per constant, then the strings.
void put_constant_table(std::vector<std::uint32_t>& out, const std::vector<Constant>& constants, std::uint32_t version) {
  util::ByteWriter table;
  // Offsets in the table count from the start of this header, after the tag. The header is seven
  // 32-bit words, a record takes 20 bytes and a type description 16, so with one constant the
  // types start at 48 and the strings at 64. These sizes must match the fields written below.
  const std::uint32_t header_size = 28;
  const std::uint32_t records_at = header_size;
  const std::uint32_t types_at = records_at + 20 * static_cast<std::uint32_t>(constants.size());
  std::uint32_t strings_at = types_at + 16 * static_cast<std::uint32_t>(constants.size());
  std::vector<std::uint32_t> name_at;
  std::uint32_t at = strings_at;
  // String offsets are worked out before anything is written, because the header and records come
  // first. They hold only while the strings are written in this same order: names, creator,
  // target, with one extra byte each for the terminator.
  for (const Constant& constant : constants) {
    name_at.push_back(at);
    at += static_cast<std::uint32_t>(constant.name.size()) + 1;
  }
  const std::uint32_t creator_at = at;
  const std::string_view creator = "orvik";
  const std::uint32_t target_at = creator_at + static_cast<std::uint32_t>(creator.size()) + 1;
  // The high half of the version token tells a pixel shader (0xFFFF) from a vertex shader
  // (0xFFFE).
  const std::string_view target = (version >> 16) == 0xFFFF ? "ps_3_0" : "vs_3_0";

  table.u32(header_size).u32(creator_at).u32(version).u32(static_cast<std::uint32_t>(constants.size()));
  table.u32(records_at).u32(0).u32(target_at);
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const Constant& c = constants[i];
    table.u32(name_at[i]).u16(static_cast<std::uint16_t>(c.set)).u16(static_cast<std::uint16_t>(c.index));
    table.u16(static_cast<std::uint16_t>(c.count)).u16(0).u32(types_at + 16 * static_cast<std::uint32_t>(i)).u32(0);
  }
  for (const Constant& c : constants) {
    table.u16(static_cast<std::uint16_t>(c.type_class)).u16(static_cast<std::uint16_t>(c.type));
    table.u16(1).u16(1).u16(1).u16(0).u32(0);  // rows, columns, elements, members; member records
  }
  for (const Constant& c : constants) table.cstring(c.name);
  table.cstring(creator).cstring(target).align(4);

  const auto& bytes = table.data();
  // The length counts 32-bit words and includes the tag, hence the 1. The align(4) above makes the
  // division exact and keeps the copying loop below from reading past the end.
  const std::uint32_t length = 1 + static_cast<std::uint32_t>(bytes.size() / 4);
  out.push_back(sm3::kCommentToken | length << 16);
  out.push_back(0x42415443);  // "CTAB"
  for (std::size_t i = 0; i < bytes.size(); i += 4) out.push_back(util::load_le<std::uint32_t>(bytes.data() + i));
}

// Holds the state of one listing. run moves the tokens out and resets nothing, so an object is
// meant for a single run, as assemble_sm3 does with its temporary.
class Assembler {
 public:
  std::vector<std::uint32_t> run(std::string_view listing) {
    for (std::string_view line : split(listing, '\n')) {
      // Comments are cut before a statement is looked at, so a line with nothing but a comment
      // becomes empty and is skipped below.
      if (const auto comment = line.find("//"); comment != std::string_view::npos) line = trim(line.substr(0, comment));
      if (line.empty()) continue;
      statement(line);
    }
    // A listing may end while its table is still open. The table has to be written before the end
    // token.
    flush_table();
    if (!version_) bad(listing, "no version");
    if (!no_end_) tokens_.push_back(sm3::kEndToken);
    return std::move(tokens_);
  }

 private:
  void statement(std::string_view line) {
    const auto space = line.find_first_of(" \t");
    const std::string_view head = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space));
    // Tested before the flush, since each .const must find the table still open.
    if (head == ".const") {
      if (!table_) bad(line, ".const outside a .ctab");
      constant(line, rest);
      return;
    }
    // Any other statement closes the table, which puts the comment block ahead of that statement's
    // tokens. A second .ctab therefore writes the first table and starts a new one.
    flush_table();
    if (!version_) {
      version(line, head);
      return;
    }
    if (head == ".ctab") {
      table_.emplace();
    } else if (head == ".comment") {
      const auto words = split(rest, ' ');
      // The length field is the number of words given: ".comment 0x11 0x22" starts with
      // 0x0002FFFE.
      tokens_.push_back(sm3::kCommentToken | static_cast<std::uint32_t>(words.size()) << 16);
      for (const std::string_view word : words) tokens_.push_back(integer_or_bad(line, word));
    } else if (head == ".token") {
      for (const std::string_view word : split(rest, ' ')) tokens_.push_back(integer_or_bad(line, word));
    } else if (head == ".instr") {
      const auto words = split(rest, ' ');
      if (words.size() != 2) bad(line, ".instr takes an opcode and an operand count");
      // Writes the instruction token alone. The operand count is taken from the listing and not
      // compared with the .token lines after it, which allows counts that don't match.
      tokens_.push_back(sm3::instruction_token(integer_or_bad(line, words[0]), integer_or_bad(line, words[1]), 0, false));
    } else if (head == ".noend") {
      no_end_ = true;
    } else if (head.starts_with("dcl_")) {
      declaration(line, head.substr(4), rest);
    } else if (head == "def" || head == "defi" || head == "defb") {
      definition(line, head, rest);
    } else {
      // Gets the whole line instead of head and rest, because a predicate in parentheses may stand
      // before the mnemonic.
      instruction(line);
    }
  }

  void version(std::string_view line, std::string_view head) {
    if (head == ".token") bad(line, "the version comes first");
    const bool pixel = head.starts_with("ps_");
    if (!pixel && !head.starts_with("vs_")) bad(line, "the first statement is the version (vs_3_0, ps_3_0)");
    const auto parts = split(head.substr(3), '_');
    if (parts.size() != 2) bad(line, "a version is major_minor");
    // The high half marks the shader kind, then major and minor take a byte each: ps_3_0 is
    // 0xFFFF0300 and vs_1_1 is 0xFFFE0101.
    version_ = (pixel ? 0xFFFF0000u : 0xFFFE0000u) | (integer_or_bad(line, parts[0]) & 0xFF) << 8 |
               (integer_or_bad(line, parts[1]) & 0xFF);
    tokens_.push_back(*version_);
  }

  void constant(std::string_view line, std::string_view rest) {
    // Words are separated by spaces, so a name that contains a space must write it as \x20.
    const auto words = split(rest, ' ');
    if (words.size() != 4 && words.size() != 6) bad(line, ".const takes name, set, index, count [, class, type]");
    Constant c;
    c.name = unescape(line, words[0]);
    const std::string_view sets[] = {"bool", "int4", "float4", "sampler"};
    const auto named = std::find(std::begin(sets), std::end(sets), words[1]);
    // The position in `sets` is the set's number, so the order of that array is part of the
    // encoding: "int4" gives 1. A word that isn't listed is read as a number.
    c.set = named != std::end(sets) ? static_cast<std::uint32_t>(named - std::begin(sets)) : integer_or_bad(line, words[1]);
    c.index = integer_or_bad(line, words[2]);
    c.count = integer_or_bad(line, words[3]);
    if (words.size() == 6) {
      c.type_class = integer_or_bad(line, words[4]);
      c.type = integer_or_bad(line, words[5]);
    }
    table_->push_back(std::move(c));
  }

  // Does nothing without an open table, so it can be called before every statement. Reading
  // *version_ relies on .ctab being accepted after the version alone. The reset keeps the table
  // from being written twice and makes a later .const fail.
  void flush_table() {
    if (!table_) return;
    put_constant_table(tokens_, *table_, *version_);
    table_.reset();
  }

  void declaration(std::string_view line, std::string_view kind, std::string_view rest) {
    std::uint32_t usage_token = kOperandBit;
    if (kind == "2d" || kind == "cube" || kind == "volume") {
      const std::uint32_t type = kind == "2d" ? sm3::kSamplerType2d : kind == "cube" ? sm3::kSamplerTypeCube : sm3::kSamplerTypeVolume;
      // The sampler type starts at bit 27, next to the operand bit: dcl_cube gives 0x98000000.
      usage_token |= type << 27;
    } else {
      // Trailing digits are the usage index: "color1" splits into "color" and 1, and a name
      // without digits gets index 0.
      std::size_t digits = kind.size();
      while (digits > 0 && kind[digits - 1] >= '0' && kind[digits - 1] <= '9') --digits;
      // "usage20" is a raw usage number without index.
      if (kind.starts_with("usage")) digits = kind.size();
      const std::uint32_t usage = usage_number(line, kind.substr(0, digits));
      const std::uint32_t index = digits < kind.size() ? integer_or_bad(line, kind.substr(digits)) : 0;
      // The usage takes bits 0-4 and the index bits 16-19, so color1 (usage 10) becomes
      // 0x8001000A.
      usage_token |= (usage & 0x1F) | (index & 0xF) << 16;
    }
    // Read as a destination, so a register without letters gets the full write mask, samplers
    // included.
    const Operand reg = read_operand(line, rest, true);
    instruction_tokens(static_cast<std::uint32_t>(sm3::Opcode::Dcl), 0, false, {usage_token, reg.token});
  }

  void definition(std::string_view line, std::string_view head, std::string_view rest) {
    const auto parts = split(rest, ',');
    // The register comes on top of the values, so def and defi have five operand tokens and defb
    // has two.
    const std::size_t values = head == "defb" ? 1 : 4;
    if (parts.size() != values + 1) bad(line, "wrong number of values");
    std::vector<std::uint32_t> operands = {read_operand(line, parts[0], true).token};
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (head == "def") {
        operands.push_back(float_bits(line, parts[i]));
      } else if (head == "defb") {
        operands.push_back(parts[i] == "true" ? 1 : parts[i] == "false" ? 0 : integer_or_bad(line, parts[i]));
      } else {
        operands.push_back(integer_or_bad(line, parts[i]));
      }
    }
    const auto opcode = head == "def" ? sm3::Opcode::Def : head == "defi" ? sm3::Opcode::Defi : sm3::Opcode::Defb;
    instruction_tokens(static_cast<std::uint32_t>(opcode), 0, false, operands);
  }

  void instruction(std::string_view line) {
    // Parsed first because it stands first in the line, but its tokens go after the other
    // operands.
    std::optional<Operand> predicate;
    if (line.starts_with('(')) {
      const auto close = line.find(')');
      if (close == std::string_view::npos) bad(line, "predicate without )");
      predicate = read_operand(line, line.substr(1, close - 1), false);
      line = trim(line.substr(close + 1));
    }
    const auto space = line.find_first_of(" \t");
    const std::string_view head = line.substr(0, space);
    const auto operands = split(space == std::string_view::npos ? std::string_view{} : line.substr(space), ',');

    const auto words = split(head, '_');
    std::string_view mnemonic = words[0];
    std::uint32_t control = 0;
    std::uint32_t dest_bits = 0;
    // Both are the texld opcode with a control value, 1 for texldp and 2 for texldb. A later
    // modifier can replace that value: texldb_c0 ends with control 0.
    if (mnemonic == "texldp" || mnemonic == "texldb") {
      control = mnemonic == "texldp" ? 1 : 2;
      mnemonic = "texld";
    }
    std::uint32_t opcode = 0;
    if (const auto named = sm3::opcode_by_name(mnemonic)) {
      opcode = *named;
    } else if (mnemonic.starts_with("op")) {
      opcode = integer_or_bad(line, mnemonic.substr(2));
    } else {
      bad(line, fmt::format("no mnemonic \"{}\"", mnemonic));
    }
    // The empty entry at 0 makes a name's position equal its control value, from gt = 1 to le = 6.
    // The search starts after it.
    constexpr std::string_view kComparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string_view w = words[i];
      const auto comparison = std::find(std::begin(kComparisons) + 1, std::end(kComparisons), w);
      if (w == "sat") {
        dest_bits |= 1u << 20;
      } else if (w == "pp") {
        dest_bits |= 1u << 21;
      } else if (w == "centroid") {
        // Must be tested before the "c" and number form below, which would otherwise take
        // "centroid" and fail on its letters.
        dest_bits |= 1u << 22;
      } else if (w.size() == 2 && (w[0] == 'x' || w[0] == 'd') && (w[1] == '2' || w[1] == '4' || w[1] == '8')) {
        const int steps = w[1] == '2' ? 1 : w[1] == '4' ? 2 : 3;
        // The shift is a signed four-bit power of two: x2, x4 and x8 give 1, 2 and 3, while d2, d4
        // and d8 give 15, 14 and 13, that is -1, -2 and -3.
        dest_bits |= static_cast<std::uint32_t>((w[0] == 'x' ? steps : 16 - steps) & 0xF) << 24;
      } else if (comparison != std::end(kComparisons)) {
        control = static_cast<std::uint32_t>(comparison - std::begin(kComparisons));
      } else if (w.size() > 1 && w[0] == 'c') {
        control = integer_or_bad(line, w.substr(1));
      } else {
        bad(line, fmt::format("no instruction modifier \"{}\"", w));
      }
    }

    std::vector<std::uint32_t> tokens;
    // The opcode table decides whether the first operand is a destination, and with it whether its
    // letters are a write mask or a swizzle.
    const bool has_dest = sm3::opcode_row(opcode).operands == sm3::Operands::DestAndSources;
    for (std::size_t i = 0; i < operands.size(); ++i) {
      Operand operand = read_operand(line, operands[i], has_dest && i == 0);
      if (has_dest && i == 0) operand.token |= dest_bits;
      put_operand(tokens, operand);
    }
    // Without a destination token the collected bits would be lost unnoticed, so such a line is
    // refused.
    if (dest_bits != 0 && (!has_dest || operands.empty())) bad(line, "destination modifiers without destination");
    if (predicate) put_operand(tokens, *predicate);
    instruction_tokens(opcode, control, predicate.has_value(), tokens);
  }

  // The length counts tokens, not written operands, so address and predicate tokens are included:
  // "add r1.xy, c4[a0.y].zw, -v2" has three operands and length 4.
  void instruction_tokens(std::uint32_t opcode, std::uint32_t control, bool predicated,
                          const std::vector<std::uint32_t>& operands) {
    tokens_.push_back(sm3::instruction_token(opcode, static_cast<std::uint32_t>(operands.size()), control, predicated));
    tokens_.insert(tokens_.end(), operands.begin(), operands.end());
  }

  std::vector<std::uint32_t> tokens_;
  // Empty until the first statement has been read, which is how statement knows that it still
  // expects a version.
  std::optional<std::uint32_t> version_;
  // Present from .ctab until the next statement other than .const. An empty vector is an open
  // table without constants, which is still written.
  std::optional<std::vector<Constant>> table_;
  bool no_end_ = false;
};

}  // namespace

// Writes four bytes per token, lowest byte first, whatever the byte order of the host.
std::vector<std::uint8_t> sm3_bytes(const std::vector<std::uint32_t>& tokens) {
  util::ByteWriter out;
  for (const std::uint32_t token : tokens) out.u32(token);
  return out.take();
}

std::vector<std::uint8_t> assemble_sm3(std::string_view listing) { return sm3_bytes(Assembler().run(listing)); }

}  // namespace testkit
