/*
 * Turns bytecode into text by walking a function's code from offset 0, looking each opcode up in
 * the instruction table and formatting each operand by its role. The helpers check string,
 * function and builtin indexes against their tables, so a bad index becomes a marker in the
 * listing, not an out-of-range read. The whole-program overload writes the headings and hands each
 * id to the single-function one.
 */
#include "gsc/disassemble.h"

#include <fmt/format.h>

#include "util/bytes.h"

namespace gsc::bytecode {
namespace {

// Escaping control bytes keeps an instruction on one line: a newline becomes \x0a. Bytes from 0x80
// up pass unchanged; without the unsigned cast, a signed char would make them negative and they
// would be escaped too.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string string_operand(const Program& program, std::uint32_t index) {
  if (index >= program.strings.size()) return fmt::format("#{} <out of range>", index);
  return quoted(program.strings[index]);
}

std::string function_operand(const Program& program, std::uint32_t id) {
  if (id >= program.functions.size()) return fmt::format("#{} <out of range>", id);
  const ProgramFunction& f = program.functions[id];
  const std::string_view file = f.file < program.files.size() ? std::string_view(program.files[f.file].path) : "?";
  return fmt::format("{}::{}", file, f.name);
}

std::string builtin_operand(const std::vector<std::string>& names, std::uint16_t id) {
  if (id >= names.size()) return fmt::format("#{} <out of range>", id);
  return names[id];
}

// The childthread bit wins when both thread bits are set. If any unknown bit is set, the hex
// suffix shows the whole flags byte.
std::string flags_text(std::uint8_t flags) {
  std::string out;
  if ((flags & kCallChildThread) != 0) {
    out = "childthread";
  } else if ((flags & kCallThread) != 0) {
    out = "thread";
  } else {
    out = "call";
  }
  if ((flags & kCallHasSelf) != 0) out += "+self";
  if ((flags & ~(kCallThread | kCallChildThread | kCallHasSelf)) != 0) out += fmt::format("+0x{:02x}", flags);
  return out;
}

}  // namespace

std::string disassemble(const Program& program, std::uint32_t function_id) {
  if (function_id >= program.functions.size()) return fmt::format("no function {}\n", function_id);
  const ProgramFunction& f = program.functions[function_id];
  const auto& code = f.code;
  std::string out;
  std::size_t next_line = 0;
  std::size_t at = 0;
  while (at < code.size()) {
    // Relies on the line table being sorted by offset. An entry that falls inside an instruction
    // is printed before the next one: offset 3 within a 5-byte instruction at 0 shows above 0005.
    while (next_line < f.lines.size() && f.lines[next_line].offset <= at) {
      out += fmt::format("      ; line {}\n", f.lines[next_line].line);
      ++next_line;
    }
    const auto op = to_op(code[at]);
    // Without a known opcode there is no length, so the next instruction cannot be found and the
    // walk ends.
    if (!op) {
      out += fmt::format("{:04}  <unknown opcode {}>\n", at, code[at]);
      return out;
    }
    const OpInfo& i = info(*op);
    // Must come before any operand is read. With 9 bytes of code, a 5-byte PushInt at 5 would end
    // at 10, so it is reported as truncated.
    if (at + i.length > code.size()) {
      out += fmt::format("{:04}  {} <truncated>\n", at, i.name);
      return out;
    }
    const std::uint8_t* p = code.data() + at + 1;
    std::string text;
    for (std::size_t k = 0; k < i.operand_count; ++k) {
      if (!text.empty()) text += ' ';
      using enum OperandRole;
      switch (i.roles[k]) {
        case Int:
          text += fmt::format("{}", util::load_le<std::int32_t>(p));
          break;
        case Float:
          text += fmt::format("{}", util::load_le<float>(p));
          break;
        case String:
          text += string_operand(program, util::load_le<std::uint32_t>(p));
          break;
        case Function:
          text += function_operand(program, util::load_le<std::uint32_t>(p));
          break;
        case Local:
          text += fmt::format("{}", util::load_le<std::uint16_t>(p));
          break;
        case Offset: {
          const auto operand = util::load_le<std::int32_t>(p);
          // The operand counts from the end of the instruction: a 5-byte Jump at 0 with -5 leads
          // back to 0000.
          text += fmt::format("{:+} -> {:04}", operand, jump_target(at, operand));
          break;
        }
        case Flags:
          text += flags_text(p[0]);
          break;
        case ArgCount:
          text += fmt::format("args={}", p[0]);
          break;
        case Count:
          text += fmt::format("{}", p[0]);
          break;
        case BuiltinFunction:
          text += builtin_operand(program.builtins.function_names, util::load_le<std::uint16_t>(p));
          break;
        case BuiltinMethod:
          text += builtin_operand(program.builtins.method_names, util::load_le<std::uint16_t>(p));
          break;
      }
      // The step comes from the operand's encoded width, not from what the case read, so a new
      // role must not read more than that width.
      p += kOperandWidth[static_cast<std::size_t>(i.operands[k])];
    }
    out += text.empty() ? fmt::format("{:04}  {}\n", at, i.name) : fmt::format("{:04}  {} {}\n", at, i.name, text);
    at += i.length;
  }
  return out;
}

std::string disassemble(const Program& program) {
  std::string out;
  for (std::uint32_t id = 0; id < program.functions.size(); ++id) {
    const ProgramFunction& f = program.functions[id];
    const std::string_view file = f.file < program.files.size() ? std::string_view(program.files[f.file].path) : "?";
    out += fmt::format("function {} {}::{} params={} locals={}\n", id, file, f.name, f.param_count, f.local_count);
    // A fault ends only that function's listing; the loop goes on with the next id.
    out += disassemble(program, id);
    out += "\n";
  }
  return out;
}

}  // namespace gsc::bytecode
