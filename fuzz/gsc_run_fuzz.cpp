// Game scripts run: the files of gsc_compile, compiled with developer blocks, and run for a few frames
// (see run_program) under a clock that has always run out, so a script that never yields fails at the
// watchdog instead of hanging the fuzzer.
#include <cstdint>
#include <span>

#include "gsc/compiler.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const gsc::BuiltinNames names = gsc::builtins::standard_names();
  const auto sources = fuzz::script_sources(std::span(data, size));
  auto program = gsc::compiler::compile(sources, names, true);
  if (!program) return 0;
  fuzz::run_program(std::move(*program), 8);
  return 0;
}
