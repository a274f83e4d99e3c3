// The builtin registry: which engine routine serves each builtin name a script can call, as two constant
// lists of slices (functions and methods, each slice one group of builtins), and the binding that turns a
// program's builtin name lists into per-index targets before the program runs. The first entry of a name
// wins; the two lists are separate name spaces. An entry is a handler, a stub (a name accepted but not
// served, with the milestone that will serve it) or not served yet (its handler lands later; a call fails
// like an unbound name).
//
//   const BuiltinBindings bindings = script::resolve_builtins(*vm.program);
//
// Bindings belong to the one VM whose program they were made from: a second VM (a console line's
// program) gets bindings of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/bytecode.h"
#include "gsc/host.h"
#include "gsc/value.h"

namespace server::script {

class ScriptHostContext;

// What a handler receives besides the host and the VM: the name as bound and the arguments in script order.
struct BuiltinCall {
  std::string_view name;
  std::span<const gsc::Value> args;
};

// A handler yields a value (undefined when it has nothing to give) or an error text that ends the calling
// thread.
using FunctionHandler = gsc::HostResult (*)(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call);
using MethodHandler = gsc::HostResult (*)(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self,
                                          std::uint8_t kind, const BuiltinCall& call);
// Handlers are declared through the function types, so that every signature is the registry's:
//   FunctionHandlerType gettime;
using FunctionHandlerType = gsc::HostResult(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call);
using MethodHandlerType = gsc::HostResult(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind,
                                          const BuiltinCall& call);

inline constexpr std::string_view kConnectMilestone = "M5 connect and play";

template <class Handler>
struct BuiltinEntry {
  std::string_view name;   // lower case
  Handler handler = nullptr;
  std::string_view stub;   // non-empty: a stub with this milestone
  bool is_stub() const { return !stub.empty(); }
  // Neither a handler nor a stub: the name's handler is not written yet.
  bool is_served() const { return handler != nullptr || is_stub(); }
};

using FunctionEntry = BuiltinEntry<FunctionHandler>;
using MethodEntry = BuiltinEntry<MethodHandler>;

template <class Handler>
using BuiltinSlices = std::span<const std::span<const BuiltinEntry<Handler>>>;

template <class Handler>
struct BuiltinBinding {
  std::string name;  // an owned copy: bindings outlive the program's storage
  bool found = false;
  Handler handler = nullptr;
  std::string_view stub;
  // Where the entry was found, for diagnostics.
  std::uint16_t slice = 0;
  std::uint16_t entry = 0;
};

using FunctionBinding = BuiltinBinding<FunctionHandler>;
using MethodBinding = BuiltinBinding<MethodHandler>;

struct BuiltinBindings {
  std::vector<FunctionBinding> functions;  // by the program's function id
  std::vector<MethodBinding> methods;      // by the program's method id
};

// The registry, in slice order: 7 function slices (204 entries) and 8 method slices (231 entries).
BuiltinSlices<FunctionHandler> function_slices();
BuiltinSlices<MethodHandler> method_slices();

// First match by exact bytes, slices in order and entries in order within a slice; a name found nowhere
// binds as not found and fails only when a thread calls it.
std::vector<FunctionBinding> bind_names(std::span<const std::string> names, BuiltinSlices<FunctionHandler> slices);
std::vector<MethodBinding> bind_names(std::span<const std::string> names, BuiltinSlices<MethodHandler> slices);

BuiltinBindings resolve_builtins(const gsc::Program& program);
BuiltinBindings resolve_builtins(const gsc::Program& program, BuiltinSlices<FunctionHandler> functions,
                                 BuiltinSlices<MethodHandler> methods);

}  // namespace server::script
