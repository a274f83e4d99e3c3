// Game scripts from source: up to four files (see script_sources) compiled with and without developer
// blocks. A program the compiler hands out must pass the verifier, and the disassembler must list it.
#include <cstdint>
#include <span>

#include "gsc/compiler.h"
#include "gsc/disassemble.h"
#include "gsc/verifier.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const gsc::BuiltinNames names = gsc::builtins::standard_names();
  const auto sources = fuzz::script_sources(std::span(data, size));
  for (const bool developer : {false, true}) {
    auto program = gsc::compiler::compile(sources, names, developer);
    if (!program) {
      for (const gsc::CompileError& error : program.error()) (void)error.text();
      continue;
    }
    if (gsc::vm::verify_program(*program)) __builtin_trap();  // the compiler made code the VM refuses
    (void)gsc::bytecode::disassemble(*program);
  }
  return 0;
}
