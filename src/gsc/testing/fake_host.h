// Test support for the VM's tests (header-only, included by *_test.cpp files only): a fake ScriptHost
// that records every call it receives and serves entity fields from a table, and helpers that compile a
// script into a loaded Vm.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/compiler.h"
#include "gsc/ops.h"
#include "gsc/vm.h"
#include "util/check.h"

namespace gsc::testing {

class FakeHost : public ScriptHost {
 public:
  struct Call {
    std::string name;                      // builtin or method name
    std::optional<std::uint16_t> entity;   // methods only
    std::uint8_t cls = 0;
    std::vector<Value> args;
  };
  using Function = std::function<HostResult(Vm&, std::span<const Value>)>;
  using Method = std::function<HostResult(Vm&, std::uint16_t entity, std::span<const Value>)>;
  using FieldKey = std::tuple<std::uint16_t, std::uint8_t, std::string>;

  std::vector<Call> calls;
  std::map<std::string, Function, std::less<>> functions;  // by builtin name; unknown ones give undefined
  std::map<std::string, Method, std::less<>> methods;
  // Fields the host keeps for entities; set_field handles names in `host_fields` and stores them here.
  std::map<FieldKey, Value> fields;
  std::set<std::string, std::less<>> host_fields;
  std::optional<std::string> set_field_error;
  std::vector<std::string> field_log;  // "get 3 0 health", "set 3 0 health"
  // The names keeps_field admits (none: every name, as a host that does not answer it) and its questions.
  std::optional<std::set<std::string, std::less<>>> kept_fields;
  // When set, only entities of this class have fields on the host's side: the others' are never kept.
  std::optional<std::uint8_t> keeping_class;
  std::vector<std::string> keeps_log;  // "0 health"
  std::vector<std::string> printed;    // the text of every iprintln call, arguments joined by spaces

  FakeHost() {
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
      const auto key = static_cast<std::uint16_t>(args.empty() ? 0 : args[0].as_int());
      return Value::make_object(vm::entity_object(vm, key, 0));
    };
  }

  HostResult call_function(Vm& vm, std::uint16_t builtin, std::span<const Value> args) override {
    const std::string& name = vm.program->builtins.function_names.at(builtin);
    calls.push_back({name, std::nullopt, 0, {args.begin(), args.end()}});
    if (const auto it = functions.find(name); it != functions.end()) return it->second(vm, args);
    return Value();
  }

  HostResult call_method(Vm& vm, std::uint16_t method, std::uint16_t entity, std::uint8_t cls,
                         std::span<const Value> args) override {
    const std::string& name = vm.program->builtins.method_names.at(method);
    calls.push_back({name, entity, cls, {args.begin(), args.end()}});
    if (const auto it = methods.find(name); it != methods.end()) return it->second(vm, entity, args);
    return Value();
  }

  std::optional<Value> get_field(std::uint16_t entity, std::uint8_t cls, std::string_view name) override {
    field_log.push_back("get " + std::to_string(entity) + " " + std::to_string(cls) + " " + std::string(name));
    if (keeping_class && cls != *keeping_class) return std::nullopt;
    if (const auto it = fields.find(FieldKey{entity, cls, std::string(name)}); it != fields.end()) return it->second;
    return std::nullopt;
  }

  HostStore set_field(std::uint16_t entity, std::uint8_t cls, std::string_view name, const Value& v) override {
    field_log.push_back("set " + std::to_string(entity) + " " + std::to_string(cls) + " " + std::string(name));
    if (set_field_error) return std::unexpected(*set_field_error);
    if (host_fields.find(name) == host_fields.end() || (keeping_class && cls != *keeping_class)) {
      return HostStoreKind::NotHandled;
    }
    fields[FieldKey{entity, cls, std::string(name)}] = v;
    return HostStoreKind::Handled;
  }

  bool keeps_field(std::uint8_t cls, std::string_view name) override {
    keeps_log.push_back(std::to_string(cls) + " " + std::string(name));
    if (keeping_class && cls != *keeping_class) return false;
    return !kept_fields || kept_fields->contains(name);
  }

  // The names of the builtins called so far, in order.
  std::vector<std::string> call_names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
  }
};

// Compiles one script file (path "test") with the standard builtin names and the developer flag set.
inline Program compile_script(std::string_view text) {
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

inline Vm load_script(std::string_view text, const platform::Clock& clock = platform::system_clock(),
                      Fusion fusion = Fusion::On) {
  auto vm = vm::load_program(compile_script(text), clock, fusion);
  if (!vm) util::panic(vm.error().message);
  return std::move(*vm);
}

inline std::uint32_t function_id(const Vm& vm, std::string_view name) {
  const auto id = bytecode::find_function(*vm.program, "test", name);
  if (!id) util::panic("no such test function");
  return *id;
}

// Runs a function of the script as the host would; errors are returned, a finished result too.
inline std::expected<std::optional<Value>, ScriptError> call(Vm& vm, ScriptHost& host, std::string_view name,
                                                             std::vector<Value> args = {},
                                                             std::optional<ObjectHandle> self = std::nullopt) {
  return vm::call_function(vm, host, function_id(vm, name), std::move(self), args);
}

// Runs n frames and gathers their errors' texts.
inline std::vector<std::string> run_frames(Vm& vm, ScriptHost& host, int n) {
  std::vector<std::string> errors;
  for (int i = 0; i < n; ++i) {
    for (const ScriptError& e : vm::run_frame(vm, host)) errors.push_back(e.text());
  }
  return errors;
}

}  // namespace gsc::testing
