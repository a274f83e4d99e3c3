/*
 * Reads builtin arguments and turns script values into text. A reader checks that the index is in
 * range and that the value has the wanted kind, then returns the value; the failures of both
 * checks go through param_error, which picks the wording. Entities and animations need a further
 * check after the kind, with an error text of its own. The text functions all build on
 * append_value_text.
 */
#include "server/script/args.h"

#include <fmt/format.h>

#include "gsc/float_format.h"
#include "server/core/server.h"
#include "util/utf8.h"

namespace server::script {
namespace {

std::string type_error(const gsc::Value& value, std::string_view wanted) {
  return fmt::format("type {} is not {}", value_type_name(value), wanted);
}

}  // namespace

std::string missing_parameter(std::size_t index) { return fmt::format("parameter {} does not exist", index + 1); }

namespace detail {

// The range test comes first because the type text reads the argument itself. With 9 arguments,
// index 9 gives "parameter 10 does not exist".
std::unexpected<std::string> param_error(const BuiltinCall& call, std::size_t index, std::string_view wanted) {
  if (index >= call.args.size()) return std::unexpected(missing_parameter(index));
  return std::unexpected(type_error(call.args[index], wanted));
}

}  // namespace detail

Param<const gsc::ScriptArray*> param_array(const BuiltinCall& call, std::size_t index) {
  if (index >= call.args.size() || call.args[index].kind() != gsc::ValueKind::Array) {
    return detail::param_error(call, index, "an array");
  }
  // Points into the call's own argument, so the result is good only as long as that argument is.
  return &call.args[index].array();
}

Param<EntityRef> param_entity(const BuiltinCall& call, std::size_t index) {
  if (index >= call.args.size() || call.args[index].kind() != gsc::ValueKind::Object) {
    return detail::param_error(call, index, "an entity");
  }
  const gsc::ScriptObject& object = call.args[index].object();
  // Plain structs and freed entities are objects too and pass the kind check; they are refused
  // here.
  if (!gsc::is_live_entity(object)) return std::unexpected(std::string("not an entity"));
  return EntityRef{object.number, object.cls};
}

// The quiet form of param_entity: every failure gives nullopt with no text, and live entities of a
// class above 3 are refused as well.
std::optional<std::uint16_t> live_entity_number(const BuiltinCall& call, std::size_t index) {
  if (index >= call.args.size() || call.args[index].kind() != gsc::ValueKind::Object) return std::nullopt;
  const gsc::ScriptObject& object = call.args[index].object();
  if (!gsc::is_live_entity(object) || object.cls > 3) return std::nullopt;
  return object.number;
}

Param<EntityRef> param_entity_opt(const BuiltinCall& call, std::size_t index) {
  // Only an undefined that was really passed gives the empty reference. A missing argument goes on
  // to param_entity and fails there.
  if (index < call.args.size() && call.args[index].is_undefined()) return EntityRef{};
  return param_entity(call, index);
}

Param<std::shared_ptr<const assets::zone::XAnimParts>> param_animation(const Server& server, const BuiltinCall& call,
                                                                      std::size_t index) {
  if (index >= call.args.size() || call.args[index].kind() != gsc::ValueKind::Animation) {
    return detail::param_error(call, index, "an anim");
  }
  const std::string_view name = call.args[index].text().view();
  // A server without content gives the same "not loaded" error as an unknown name.
  auto animation = server.content ? server.content->find_animation(server, name) : nullptr;
  if (!animation) return std::unexpected(fmt::format("animation '{}' is not loaded", name));
  return animation;
}

std::string_view value_type_name(const gsc::Value& value) { return gsc::value::type_name(value); }

// Appends to the caller's buffer, so a line made of several values can grow in one string.
void append_value_text(std::string& out, const gsc::Value& value) {
  using gsc::ValueKind;
  switch (value.kind()) {
    case ValueKind::Undefined: out += "undefined"; return;
    case ValueKind::Int: fmt::format_to(std::back_inserter(out), "{}", value.as_int()); return;
    case ValueKind::Float: out += gsc::format_float(value.as_float()); return;
    case ValueKind::String:
    // A localized string gives its key as it stands: "&MP_X" stays "&MP_X".
    case ValueKind::LocalizedString: out += value.text().view(); return;
    case ValueKind::Vector: {
      const gsc::Vec3 v = value.as_vector();
      fmt::format_to(std::back_inserter(out), "({}, {}, {})", gsc::format_float(v.x), gsc::format_float(v.y),
                     gsc::format_float(v.z));
      return;
    }
    case ValueKind::Array: out += "<array>"; return;
    // Goes by the class alone and does not ask whether the entity is still live.
    case ValueKind::Object: out += gsc::is_entity_class(value.object().cls) ? "<entity>" : "<object>"; return;
    case ValueKind::Function: out += "<function>"; return;
    case ValueKind::Animation: out += "<animation>"; return;
    case ValueKind::AnimTree: out += "<animtree>"; return;
    case ValueKind::Reference: out += "<reference>"; return;
  }
}

std::string value_to_text(const gsc::Value& value) {
  std::string out;
  append_value_text(out, value);
  return out;
}

std::string strip_chars(std::string_view text, char32_t a, char32_t b, char32_t c) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const util::Utf8Char ch = util::decode_one(text);
    // Copies the source bytes instead of encoding the code point again, which keeps ill-formed
    // bytes unchanged. The loop relies on a length of at least 1 to reach the end.
    if (ch.code != a && ch.code != b && ch.code != c) out.append(text.substr(0, ch.length));
    text.remove_prefix(ch.length);
  }
  return out;
}

void queue_print(Server& server, std::string_view line) {
  // An empty text is a line of its own (a print of nothing), which the console's print would not keep.
  if (line.empty() && !server.print_capture) {
    server.console_output.emplace_back();
    return;
  }
  server::print(server, line);
}

}  // namespace server::script
