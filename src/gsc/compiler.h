// The script compiler: turns the game script files of one program into a single Program. Every file is
// parsed, its functions numbered, files are connected through their #include lines, and every function
// body is compiled to bytecode with calls bound to script functions or to builtin ids. All errors are
// collected (at most one per function); either the whole set compiles or the caller gets the error list.
//
//   const BuiltinNames names = builtins::standard_names();
//   auto program = compiler::compile(sources, names, developer);
//   if (!program) for (const CompileError& e : program.error()) print(e.text());
#pragma once

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compile_error.h"

namespace gsc {

// One script file as the caller names it: any case, either separator, with or without ".gsc".
struct ScriptSource {
  std::string_view path;
  std::string_view text;
};

namespace compiler {

// `developer` keeps /# ... #/ blocks inside functions and the calls of developer-only builtins; without it
// they are left out of the code (the calls' arguments are still checked). Errors come in a fixed order:
// per-file parse errors and repeated files (which end the compilation), then repeated functions, unknown
// includes, clashes through includes, and last the function bodies' errors in function id order.
std::expected<Program, std::vector<CompileError>> compile(std::span<const ScriptSource> sources,
                                                          const BuiltinNames& builtins, bool developer);

}  // namespace compiler
}  // namespace gsc
