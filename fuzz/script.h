// What the script targets share: script files cut from one input, the always-expired clock of the VM
// targets, a minimal script host, and the byte form in which the bytecode target receives a whole program
// (the seed generator writes compiled programs in it).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "gsc/host.h"
#include "gsc/value.h"
#include "gsc/vm.h"
#include "platform/clock.h"
#include "input.h"

namespace fuzz {

// Every reading moves time on past any watchdog limit, so a script that would run away fails at the
// watchdog's first look instead of running the fuzzer into its time-out.
class ExpiredClock final : public platform::Clock {
 public:
  std::chrono::nanoseconds now() const override {
    now_ += std::chrono::hours(1);
    return now_;
  }

 private:
  mutable std::chrono::nanoseconds now_{};
};

// A host that answers every builtin with undefined, except the few that give scripts objects to work on.
class Host final : public gsc::ScriptHost {
 public:
  gsc::HostResult call_function(gsc::Vm& vm, std::uint16_t builtin, std::span<const gsc::Value> args) override;
  gsc::HostResult call_method(gsc::Vm& vm, std::uint16_t method, std::uint16_t entity, std::uint8_t cls,
                              std::span<const gsc::Value> args) override;
  std::optional<gsc::Value> get_field(std::uint16_t entity, std::uint8_t cls, std::string_view name) override;
  gsc::HostStore set_field(std::uint16_t entity, std::uint8_t cls, std::string_view name,
                           const gsc::Value& value) override;
};

// Loads the program around the expired clock and runs it as a server would for a few frames: the first
// `max_calls` functions called with two arguments (missing parameters are undefined, extra arguments
// ignored), events sent to level and to an entity, an entity freed. Errors are expected and ignored; only
// a crash or a hang is a finding.
void run_program(gsc::Program program, std::size_t max_calls);

// The bytecode target's input: a program's functions, string pool and files as bytes. Text is a u16
// length and the bytes, a list a u8 count and its items.
//   u8 file count, per file: text path, u8 function count
//   u8 function count (must equal the sum), per function: text name, u16 params, u16 locals, u32 code size,
//                                                         code bytes
//   u16 string count, per string: text
std::vector<std::uint8_t> encode_program(const gsc::Program& program);
std::optional<gsc::Program> decode_program(std::span<const std::uint8_t> bytes);

}  // namespace fuzz

namespace fuzz {

// Script files from one input: files are separated by NUL bytes (at most four), and each file's first line
// is its path ("maps/mp/gametypes/dm"), the rest its text. The views point into the input.
std::vector<gsc::ScriptSource> script_sources(std::span<const std::uint8_t> bytes);

}  // namespace fuzz
