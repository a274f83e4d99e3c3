/*
 * Stands in for a game host so that tests can run scripts and inspect what they asked for. The VM
 * calls the overrides, which log the request before answering it from tables that a test fills, so
 * refused requests are logged too. The free functions form a chain: text is compiled, loaded into
 * a Vm, and its functions are then called or its frames run. A script that does not compile or an
 * unknown function name panics.
 */
#include "gsc/testing/fake_host.h"

#include <gtest/gtest.h>

#include "gsc/ops.h"
#include "util/check.h"

namespace gsc::testing {

// The iprintln handler captures this, so the host must stay where it was built: a copy's handler
// would still write to the first host's list.
FakeHost::FakeHost() {
  functions["iprintln"] = [this](Vm&, std::span<const Value> args) -> HostResult {
    std::string line;
    for (const Value& v : args) {
      if (!line.empty()) line += ' ';
      line += value::print_text(v);
    }
    printed.push_back(std::move(line));
    return Value();
  };
  functions["spawnstruct"] = [](Vm&, std::span<const Value>) -> HostResult { return value::new_struct(); };
  functions["isdefined"] = [](Vm&, std::span<const Value> args) -> HostResult {
    return Value::make_int(!args.empty() && !args[0].is_undefined() ? 1 : 0);
  };
  functions["resettimeout"] = [](Vm& vm, std::span<const Value>) -> HostResult {
    vm::reset_timeout(vm);
    return Value();
  };
  // getent(n) stands in for the host's entity lookup: the script object of game entity n.
  functions["getent"] = [](Vm& vm, std::span<const Value> args) -> HostResult {
    // Without an argument this is entity 0, and the cast keeps the low 16 bits, so 65537 names
    // entity 1.
    const auto key = static_cast<std::uint16_t>(args.empty() ? 0 : args[0].as_int());
    return Value::make_object(vm::entity_object(vm, key, 0));
  };
}

HostResult FakeHost::call_function(Vm& vm, std::uint16_t builtin, std::span<const Value> args) {
  const std::string& name = vm.program->builtins.function_names.at(builtin);
  // Recorded before the handler runs, so calls it triggers are listed after it. The arguments are
  // copied because the span only views them.
  calls.push_back({name, std::nullopt, 0, {args.begin(), args.end()}});
  if (const auto it = functions.find(name); it != functions.end()) return it->second(vm, args);
  return Value();
}

HostResult FakeHost::call_method(Vm& vm, std::uint16_t method, std::uint16_t entity, std::uint8_t cls,
                                 std::span<const Value> args) {
  const std::string& name = vm.program->builtins.method_names.at(method);
  calls.push_back({name, entity, cls, {args.begin(), args.end()}});
  if (const auto it = methods.find(name); it != methods.end()) return it->second(vm, entity, args);
  return Value();
}

std::optional<Value> FakeHost::get_field(std::uint16_t entity, std::uint8_t cls, std::string_view name) {
  field_log.push_back("get " + std::to_string(entity) + " " + std::to_string(cls) + " " + std::string(name));
  if (keeping_class && cls != *keeping_class) return std::nullopt;
  if (const auto it = fields.find(FieldKey{entity, cls, std::string(name)}); it != fields.end()) return it->second;
  return std::nullopt;
}

HostStore FakeHost::set_field(std::uint16_t entity, std::uint8_t cls, std::string_view name, const Value& v) {
  field_log.push_back("set " + std::to_string(entity) + " " + std::to_string(cls) + " " + std::string(name));
  if (set_field_error) return std::unexpected(*set_field_error);
  // Writing needs the name in host_fields, but get_field reads whatever is in fields: a name put
  // only there can be read, while a write gives NotHandled.
  if (host_fields.find(name) == host_fields.end() || (keeping_class && cls != *keeping_class)) {
    return HostStoreKind::NotHandled;
  }
  fields[FieldKey{entity, cls, std::string(name)}] = v;
  return HostStoreKind::Handled;
}

bool FakeHost::keeps_field(std::uint8_t cls, std::string_view name) {
  keeps_log.push_back(std::to_string(cls) + " " + std::string(name));
  if (keeping_class && cls != *keeping_class) return false;
  // Unset kept_fields admits any name, while an empty set admits none.
  return !kept_fields || kept_fields->contains(name);
}

std::vector<std::string> FakeHost::call_names() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.name);
  return out;
}

Program compile_script(std::string_view text) {
  // function_id searches under this path, so the two must match.
  const ScriptSource source{"test", text};
  const BuiltinNames names = builtins::standard_names();
  auto program = compiler::compile(std::span(&source, 1), names, true);
  if (!program) {
    std::string all;
    for (const CompileError& e : program.error()) all += e.text() + "\n";
    ADD_FAILURE() << "script does not compile:\n" << all;
    util::panic("script does not compile");
  }
  return std::move(*program);
}

const platform::Clock& still_clock() {
  static const platform::ManualClock clock;
  return clock;
}

// The Vm keeps a pointer to the clock and reads it while running, so the clock must outlive the
// Vm.
Vm load_script(std::string_view text, const platform::Clock& clock, Fusion fusion) {
  auto vm = vm::load_program(compile_script(text), clock, fusion);
  if (!vm) util::panic(vm.error().message);
  return std::move(*vm);
}

std::uint32_t function_id(const Vm& vm, std::string_view name) {
  const auto id = bytecode::find_function(*vm.program, "test", name);
  if (!id) util::panic("no such test function");
  return *id;
}

std::expected<std::optional<Value>, ScriptError> call(Vm& vm, ScriptHost& host, std::string_view name,
                                                      std::vector<Value> args, std::optional<ObjectHandle> self) {
  return vm::call_function(vm, host, function_id(vm, name), std::move(self), args);
}

std::vector<std::string> run_frames(Vm& vm, ScriptHost& host, int n) {
  std::vector<std::string> errors;
  for (int i = 0; i < n; ++i) {
    // A frame runs the current tick's threads and then advances the tick: from tick 5, n = 3 runs
    // ticks 5, 6 and 7. Errors do not stop later frames.
    for (const ScriptError& e : vm::run_frame(vm, host)) errors.push_back(e.text());
  }
  return errors;
}

}  // namespace gsc::testing
