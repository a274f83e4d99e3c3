// Test support for the VM's tests (included by *_test.cpp files only; its bodies are compiled once, in
// fake_host.cpp): a fake ScriptHost that records every call it receives and serves entity fields from a
// table, and helpers that compile a script into a loaded Vm.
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

  FakeHost();

  HostResult call_function(Vm& vm, std::uint16_t builtin, std::span<const Value> args) override;

  HostResult call_method(Vm& vm, std::uint16_t method, std::uint16_t entity, std::uint8_t cls,
                         std::span<const Value> args) override;

  std::optional<Value> get_field(std::uint16_t entity, std::uint8_t cls, std::string_view name) override;

  HostStore set_field(std::uint16_t entity, std::uint8_t cls, std::string_view name, const Value& v) override;

  bool keeps_field(std::uint8_t cls, std::string_view name) override;

  // The names of the builtins called so far, in order.
  std::vector<std::string> call_names() const;
};

// Compiles one script file (path "test") with the standard builtin names and the developer flag set.
Program compile_script(std::string_view text);

// A clock that never moves: a test's VM, whose watchdog reads it, never takes a loaded machine's slow run for
// a script that loops forever. The watchdog's own tests move a clock of theirs.
const platform::Clock& still_clock();

Vm load_script(std::string_view text, const platform::Clock& clock = still_clock(), Fusion fusion = Fusion::On);

std::uint32_t function_id(const Vm& vm, std::string_view name);

// Runs a function of the script as the host would; errors are returned, a finished result too.
std::expected<std::optional<Value>, ScriptError> call(Vm& vm, ScriptHost& host, std::string_view name,
                                                      std::vector<Value> args = {},
                                                      std::optional<ObjectHandle> self = std::nullopt);

// Runs n frames and gathers their errors' texts.
std::vector<std::string> run_frames(Vm& vm, ScriptHost& host, int n);

}  // namespace gsc::testing
