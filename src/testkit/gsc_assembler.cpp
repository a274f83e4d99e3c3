/*
 * Turns a text listing into bytecode in one pass over its lines, appending each instruction's
 * opcode and operands to a byte writer through a fixed mnemonic table. A label is stored as the
 * output offset reached when it is met. A jump operand that names a label is first written as zero
 * and queued, and the queue is patched after the last line, so a jump may name a label defined
 * further down. Nothing but the constant table outlives a call. Bad input ends in a failed check,
 * so no partial output is returned.
 */
#include "testkit/gsc_assembler.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <string>

#include "util/bytes.h"
#include "util/check.h"
#include "util/decimal.h"

namespace testkit {
namespace {

// How an operand is encoded: U8 takes one byte, U16 two, and the other three take four. Index is
// written as an unsigned 32-bit number, and I32 is the one kind that accepts a label.
enum class Kind { U8, U16, Index, I32, F32 };

struct Mnemonic {
  std::string_view name;
  std::uint8_t opcode;
  std::vector<Kind> operands;
};

const std::vector<Mnemonic>& mnemonics() {
  using K = Kind;
  // Operand kinds stand in the order in which the listing gives them and the bytes are written.
  // The table is static, so the pointers that find_mnemonic hands out stay valid between calls.
  static const std::vector<Mnemonic> table = {
      {"PushInt", 0, {K::I32}},        {"PushFloat", 1, {K::F32}},      {"PushStr", 2, {K::Index}},
      {"PushLocStr", 3, {K::Index}},   {"PushAnimRef", 4, {K::Index}},  {"PushAnimTree", 5, {K::Index}},
      {"PushUndefined", 6, {}},        {"PushSelf", 7, {}},             {"PushLevel", 8, {}},
      {"PushGame", 9, {}},             {"PushAnimGlobal", 10, {}},      {"PushVector", 11, {}},
      {"PushEmptyArray", 12, {}},      {"PushFuncPtr", 13, {K::Index}}, {"GetLocal", 14, {K::U16}},
      {"SetLocal", 15, {K::U16}},      {"GetField", 16, {K::Index}},    {"GetIndex", 17, {}},
      {"RefLocal", 18, {K::U16}},      {"RefGame", 19, {}},             {"RefField", 20, {K::Index}},
      {"RefIndex", 21, {}},            {"Store", 22, {}},               {"Pop", 23, {}},
      {"Neg", 24, {}},                 {"Not", 25, {}},                 {"BitNot", 26, {}},
      {"ToBool", 27, {}},              {"Add", 28, {}},                 {"Sub", 29, {}},
      {"Mul", 30, {}},                 {"Div", 31, {}},                 {"Mod", 32, {}},
      {"BitAnd", 33, {}},              {"BitOr", 34, {}},               {"BitXor", 35, {}},
      {"Shl", 36, {}},                 {"Shr", 37, {}},                 {"Eq", 38, {}},
      {"Ne", 39, {}},                  {"Lt", 40, {}},                  {"Le", 41, {}},
      {"Gt", 42, {}},                  {"Ge", 43, {}},                  {"Jump", 44, {K::I32}},
      {"JumpIfFalse", 45, {K::I32}},   {"JumpIfTrue", 46, {K::I32}},    {"AndJump", 47, {K::I32}},
      {"OrJump", 48, {K::I32}},        {"CallFunc", 49, {K::U8, K::Index, K::U8}},
      {"CallPtr", 50, {K::U8, K::U8}}, {"CallBuiltin", 51, {K::U16, K::U8}},
      {"CallBuiltinMethod", 52, {K::U16, K::U8}},
      {"Return", 53, {}},              {"ReturnUndefined", 54, {}},     {"Wait", 55, {}},
      {"WaittillFrameEnd", 56, {}},    {"Notify", 57, {K::U8}},         {"Endon", 58, {}},
      {"Waittill", 59, {K::U8}},       {"WaittillMatch", 60, {K::U8}},  {"Inc", 61, {}},
      {"Dec", 62, {}},
  };
  return table;
}

const Mnemonic* find_mnemonic(std::string_view name) {
  for (const auto& m : mnemonics()) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Commas separate words just as blanks do, so "CallFunc 0, 5, 2" and "CallFunc 0 5 2" split alike.
// The results are views into the line and must not outlive the listing.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',') ++i;
    // Separators at the end of a line leave an empty word here, which is dropped; callers rely on
    // this when they look at a word's last character.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Checks only that the word is a number. Callers narrow the result with a cast that keeps the low
// bits, so ".u16 65537" writes 1.
long long parse_integer(std::string_view word) {
  const auto value = util::parse_listing_integer(word);
  ORVIK_CHECK(value.has_value(), "gsc assembler: bad number");
  return *value;
}

float parse_float(std::string_view word) {
  // strtof needs a terminated string, which a view into the listing is not, hence the copy.
  const std::string text(word);
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // The parse has to end exactly at the end of the word, so "1.5x" fails instead of passing as
  // 1.5.
  ORVIK_CHECK(end == text.c_str() + text.size() && !text.empty(), "gsc assembler: bad float");
  return value;
}

// A label operand still to be filled in. The value written is the label's offset plus addend minus
// base.
struct Fixup {
  std::size_t at;        // where the i32 operand goes
  std::size_t base;      // offset the jump is relative to (the end of the jump instruction)
  std::string label;
  long long addend;
};

}  // namespace

std::uint8_t gsc_opcode(std::string_view mnemonic) {
  const Mnemonic* m = find_mnemonic(mnemonic);
  ORVIK_CHECK(m != nullptr, "gsc assembler: unknown mnemonic");
  return m->opcode;
}

std::vector<std::uint8_t> assemble_gsc(std::string_view listing) {
  util::ByteWriter out;
  std::map<std::string, std::size_t, std::less<>> labels;
  std::vector<Fixup> fixups;

  while (!listing.empty()) {
    const std::size_t newline = listing.find('\n');
    std::string_view line = listing.substr(0, newline);
    listing = newline == std::string_view::npos ? std::string_view() : listing.substr(newline + 1);
    // The comment is cut off before the line is split, so "#" ends the line even in the middle of
    // a word.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto parts = words(line);
    if (parts.empty()) continue;

    if (parts[0].back() == ':') {
      const std::string label(parts[0].substr(0, parts[0].size() - 1));
      // The offset is taken before the rest of the line is assembled, so a label may share its
      // line with the instruction it marks. A label after the last instruction is valid too and
      // equals the size of the output.
      ORVIK_CHECK(labels.emplace(label, out.size()).second, "gsc assembler: label defined twice");
      parts.erase(parts.begin());
      if (parts.empty()) continue;
    }

    const std::string_view head = parts[0];
    // Directives bypass the mnemonic table and its operand count check, which lets a test write
    // truncated or invalid instructions.
    if (head.starts_with('.')) {
      for (std::size_t i = 1; i < parts.size(); ++i) {
        if (head == ".u8") {
          out.u8(static_cast<std::uint8_t>(parse_integer(parts[i])));
        } else if (head == ".u16") {
          out.u16(static_cast<std::uint16_t>(parse_integer(parts[i])));
        } else if (head == ".u32") {
          out.u32(static_cast<std::uint32_t>(parse_integer(parts[i])));
        } else if (head == ".i32") {
          out.i32(static_cast<std::int32_t>(parse_integer(parts[i])));
        } else if (head == ".f32") {
          out.f32(parse_float(parts[i]));
        } else {
          ORVIK_CHECK(false, "gsc assembler: unknown directive");
        }
      }
      continue;
    }

    const Mnemonic* m = find_mnemonic(head);
    ORVIK_CHECK(m != nullptr, "gsc assembler: unknown mnemonic");
    ORVIK_CHECK(parts.size() == m->operands.size() + 1, "gsc assembler: wrong operand count");
    // The full length is needed before any operand is written, because jumps count from the end of
    // their instruction. One byte is the opcode: Jump comes to 1 + 4 = 5, CallFunc to 1 + 1 + 4 +
    // 1 = 7.
    std::size_t length = 1;
    for (const Kind kind : m->operands) length += kind == Kind::U8 ? 1 : kind == Kind::U16 ? 2 : 4;
    const std::size_t start = out.size();
    out.u8(m->opcode);
    for (std::size_t i = 0; i < m->operands.size(); ++i) {
      const std::string_view word = parts[i + 1];
      switch (m->operands[i]) {
        case Kind::U8: out.u8(static_cast<std::uint8_t>(parse_integer(word))); break;
        case Kind::U16: out.u16(static_cast<std::uint16_t>(parse_integer(word))); break;
        case Kind::Index: out.u32(static_cast<std::uint32_t>(parse_integer(word))); break;
        case Kind::F32: out.f32(parse_float(word)); break;
        case Kind::I32:
          if (word.starts_with('@')) {
            std::string_view label = word.substr(1);
            long long addend = 0;
            // "@done+2" becomes label "done" with addend 2. The split is at the first plus, so a
            // label with a plus in its name cannot be referred to.
            if (const std::size_t plus = label.find('+'); plus != std::string_view::npos) {
              addend = parse_integer(label.substr(plus + 1));
              label = label.substr(0, plus);
            }
            // Queued before the placeholder goes out, while out.size() is still the operand's own
            // position. The four zero bytes then keep all later offsets right.
            fixups.push_back({out.size(), start + length, std::string(label), addend});
            out.i32(0);
          } else {
            out.i32(static_cast<std::int32_t>(parse_integer(word)));
          }
          break;
      }
    }
  }

  // Only now are all labels known, so an undefined one is reported here and not at its jump.
  for (const Fixup& f : fixups) {
    const auto it = labels.find(f.label);
    ORVIK_CHECK(it != labels.end(), "gsc assembler: unknown label");
    // Signed, since a backward jump is negative. With "loop:" at 0, "PushInt 1" fills bytes 0 to 4
    // and "Jump @loop" bytes 5 to 9, so base is 10 and the offset is 0 + 0 - 10 = -10, patched in
    // at byte 6.
    const long long offset = static_cast<long long>(it->second) + f.addend - static_cast<long long>(f.base);
    out.patch_u32(f.at, static_cast<std::uint32_t>(static_cast<std::int32_t>(offset)));
  }
  return out.take();
}

}  // namespace testkit
