// Helpers for the compiler's tests: compile small script sets and list their functions' code.
#pragma once

#include <expected>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "gsc/disassemble.h"

namespace gsc::testing_compiler {

inline const BuiltinNames& names() {
  static const BuiltinNames registry = builtins::standard_names();
  return registry;
}

inline std::expected<Program, std::vector<CompileError>> compile_set(const std::vector<ScriptSource>& sources,
                                                                     bool developer = false) {
  return compiler::compile(sources, names(), developer);
}

inline std::expected<Program, std::vector<CompileError>> compile_one(std::string_view text, bool developer = false) {
  return compile_set({{"test.gsc", text}}, developer);
}

inline std::string error_list(const std::vector<CompileError>& errors) {
  std::string out;
  for (const CompileError& e : errors) out += e.text() + "\n";
  return out;
}

// The listing of one function without its line markers, for comparing code alone.
inline std::string code_of(const Program& program, std::uint32_t id) {
  std::istringstream in(bytecode::disassemble(program, id));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("; line") == std::string::npos) out += line + "\n";
  }
  return out;
}

// Compiles one file and lists the function `name` of it, or the errors when it does not compile.
inline std::string listing(std::string_view text, std::string_view name = "f", bool developer = false) {
  const auto program = compile_one(text, developer);
  if (!program) return "errors:\n" + error_list(program.error());
  const auto id = bytecode::find_function(*program, "test", name);
  if (!id) return "no function";
  return code_of(*program, *id);
}

// The single error of a one-file compilation, as text; empty when it compiles.
inline std::string first_error(std::string_view text, bool developer = false) {
  const auto program = compile_one(text, developer);
  if (program) return {};
  return program.error().front().text();
}

}  // namespace gsc::testing_compiler
