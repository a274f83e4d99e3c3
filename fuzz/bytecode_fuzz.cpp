// Bytecode: a whole program as bytes (see decode_program). The verifier decides; whatever it accepts must
// be safe to list and to run (see run_program), however strange.
#include <cstdint>
#include <span>

#include "gsc/disassemble.h"
#include "gsc/verifier.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto program = fuzz::decode_program(std::span(data, size));
  if (!program) return 0;
  if (auto fault = gsc::vm::verify_program(*program)) {
    (void)fault->text();
    return 0;
  }
  (void)gsc::bytecode::disassemble(*program);
  fuzz::run_program(std::move(*program), 4);
  return 0;
}
