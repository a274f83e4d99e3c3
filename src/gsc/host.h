// The door through which the script VM reaches the game: builtin functions and methods, and the fields
// that live entities keep on the game side. The script host (the server, a self-test) implements it and
// binds builtin ids to its handlers by the names in the program's builtin lists; the VM only passes ids,
// entity numbers and values through.
//
// The VM asks `get_field`, `set_field` and `call_method` only for live objects of classes 0 to 3 (kinds of
// entity). Handlers may call back into the VM (vm::call_function, vm::notify, vm::entity_object, ...).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gsc/value.h"

namespace gsc {

struct Vm;

enum class HostStoreKind : std::uint8_t { Handled, NotHandled };
// Handled ends the store; NotHandled lets the VM store the value as the object's own field; an error text
// fails the storing thread.
using HostStore = std::expected<HostStoreKind, std::string>;

using HostResult = std::expected<Value, std::string>;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Arguments are in source order and borrowed for the call.
  virtual HostResult call_function(Vm& vm, std::uint16_t builtin, std::span<const Value> args) = 0;
  virtual HostResult call_method(Vm& vm, std::uint16_t method, std::uint16_t entity, std::uint8_t cls,
                                 std::span<const Value> args) = 0;
  // None when the host keeps no such field for the entity (the object's own field is used then).
  virtual std::optional<Value> get_field(std::uint16_t entity, std::uint8_t cls, std::string_view name) = 0;
  virtual HostStore set_field(std::uint16_t entity, std::uint8_t cls, std::string_view name, const Value& value) = 0;
  // Whether the host may keep the field `name` of entities of class `cls`. False promises that get_field
  // gives none and set_field NotHandled for it on every such entity, so that the VM, which asks once per
  // class and name, can use the object's own field without asking. The same answer every time.
  virtual bool keeps_field(std::uint8_t /*cls*/, std::string_view /*name*/) { return true; }
};

}  // namespace gsc
