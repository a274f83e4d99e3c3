// The bytecode interpreter: runs one script thread until it parks (a wait or an event wait), finishes (its
// bottom frame returns), is ended by an endon, or faults. It is entered only through vm::resume_thread,
// which keeps the thread's slot Running and turns a fault into a ScriptError with its call stack.
//
// The code has been verified when the VM was built, so opcodes, instruction lengths, operand ranges and
// jump targets are trusted here; everything else (value kinds, stack depth, limits) is checked as it runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gsc/host.h"
#include "gsc/value.h"
#include "gsc/vm.h"

namespace gsc::interp {

// The VM's copy of a verified function's code: common instruction sequences get a fused opcode written over
// their first instruction's opcode byte, and one that begins with a local that local's byte offset over its
// operand; everything else (lengths, other operands, offsets) stays as it was.
// `size_string` is the program's "size" string, whose reads some fused instructions make without a look-up.
std::vector<std::uint8_t> quicken(std::span<const std::uint8_t> code, std::optional<std::uint32_t> size_string);

RunOutcome run(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation, ScriptThread& thread);

// Reads the place a reference names (live entities ask the host first); the error is script-visible text.
std::expected<Value, std::string> load_field(Vm& vm, ScriptHost& host, const ValueList& locals,
                                             const RefTarget& ref);
// Stores through a reference; the value is consumed either way.
std::expected<void, std::string> store_field(Vm& vm, ScriptHost& host, ValueList& locals,
                                             const RefTarget& ref, Value value);

// What `GetField` with the string `name` pushes for the owner: the size access for the program's "size"
// string, else the field (a live entity's host field first).
std::expected<Value, std::string> read_field(Vm& vm, ScriptHost& host, const Value& owner, std::uint32_t name);

// Whether the live-variable limits refuse a new array or a store. Inline: every store asks.
[[gnu::always_inline]] inline bool variables_exhausted() {
  return value::live_containers() > kMaxLiveContainers || value::live_variables() > kMaxLiveVariables;
}
inline constexpr const char* kVariablesExhausted = "exceeded maximum number of script variables";

}  // namespace gsc::interp
