// Assignable places: a root (a local, the game value, a named field of an object) and a path of array keys.
// Live entities keep some fields on the game side, so the host is asked first for those.
#include <fmt/format.h>

#include "gsc/detail/interp.h"

namespace gsc::interp {
namespace {

// A Local root outside the thread's locals can only come from a reference that outlived its frame.
constexpr const char* kStaleLocal = "reference to a local that no longer exists";

}  // namespace

// Reads a field by its index in vm.strings. The size name is taken before the owner's kind is
// tested, so an object gives 1 for it and a field of its own by that name is not looked at. A
// field that neither the host nor the object has reads as undefined, without an error.
std::expected<Value, std::string> read_field(Vm& vm, ScriptHost& host, const Value& owner, std::uint32_t name) {
  if (vm.size_string && name == *vm.size_string) {
    switch (owner.kind()) {
      case ValueKind::String: return Value::make_int(static_cast<std::int32_t>(owner.text().size));
      case ValueKind::Array: return Value::make_int(static_cast<std::int32_t>(owner.array().size()));
      case ValueKind::Object: return Value::make_int(1);
      default: return std::unexpected(fmt::format("size cannot be applied to {}", value::type_name(owner)));
    }
  }
  if (owner.kind() != ValueKind::Object) {
    return std::unexpected(fmt::format("{} is not a field object", value::type_name(owner)));
  }
  const ScriptObject& object = owner.object();
  const StringHandle& field = vm.strings[name];
  if (is_live_entity(object)) {
    if (std::optional<Value> from_host = host.get_field(object.number, object.cls, field->view())) {
      return std::move(*from_host);
    }
  }
  if (const auto it = object.fields.find(field); it != object.fields.end()) return it->second;
  return Value();
}

// Copies the root into `current`, then replaces it by one element for each key of the path. For
// keys 1 and 2 on an array without entry 1, the first step gives undefined, the second is skipped
// and the load succeeds with undefined; an int where an array is needed fails.
std::expected<Value, std::string> load_field(Vm& vm, ScriptHost& host, const ValueList& locals,
                                             const RefTarget& ref) {
  Value current;
  switch (ref.base) {
    case RefTarget::Base::Local:
      if (ref.local >= locals.size()) return std::unexpected(kStaleLocal);
      current = locals[ref.local];
      break;
    case RefTarget::Base::Game:
      current = vm.game;
      break;
    case RefTarget::Base::Field: {
      const ScriptObject& object = *ref.object;
      if (is_live_entity(object)) {
        if (std::optional<Value> from_host = host.get_field(object.number, object.cls, ref.field->view())) {
          current = std::move(*from_host);
          break;
        }
      }
      if (const auto it = object.fields.find(ref.field); it != object.fields.end()) current = it->second;
      break;
    }
  }
  for (const ArrayKey& key : ref.path) {
    if (current.is_undefined()) continue;
    if (current.kind() != ValueKind::Array) {
      return std::unexpected(fmt::format("{} is not an array", value::type_name(current)));
    }
    const Value* element = value::array_get(current.array(), key);
    // Copied out first: `element` points into the array that `current` holds, perhaps by its last
    // handle, so assigning over `current` directly could free it mid-copy.
    Value next = element ? *element : Value();
    current = std::move(next);
  }
  return current;
}

std::expected<void, std::string> store_field(Vm& vm, ScriptHost& host, ValueList& locals,
                                             const RefTarget& ref, Value value) {
  // Tested before the place is looked at, so a store refused here leaves locals, objects and the
  // host as they were.
  if (variables_exhausted()) return std::unexpected(kVariablesExhausted);
  switch (ref.base) {
    case RefTarget::Base::Local:
      if (ref.local >= locals.size()) return std::unexpected(kStaleLocal);
      return value::assign_path(locals[ref.local], ref.path, std::move(value));
    case RefTarget::Base::Game:
      return value::assign_path(vm.game, ref.path, std::move(value));
    case RefTarget::Base::Field: {
      ScriptObject& object = *ref.object;
      // A store below a field goes into the object's own field without asking the host, which is
      // offered only whole fields.
      if (!ref.path.empty()) return value::assign_field_path(object, ref.field, ref.path, std::move(value));
      if (is_live_entity(object)) {
        // The host only borrows the value, so it is still there to move into the object's own
        // field when the answer is NotHandled.
        const HostStore stored = host.set_field(object.number, object.cls, ref.field->view(), value);
        if (!stored) return std::unexpected(stored.error());
        if (*stored == HostStoreKind::Handled) return {};
      }
      value::set_field(object, ref.field, std::move(value));
      return {};
    }
  }
  return {};
}

}  // namespace gsc::interp
