// Links, attachments and model parts.
#include <fmt/format.h>

#include "server/game/link/attach.h"
#include "server/game/link/link.h"
#include "server/game/mover/tags.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"
#include "server/script/host.h"
#include "util/ascii.h"

namespace server::script::entity {
namespace {

// Script builtins that link entities to a parent, attach and detach models, and hide or show model
// parts. A method resolves self through self_entity, reads its arguments in a fixed order and then
// calls the link functions or edits the entity; the first failed step ends it with that step's
// error. The indexed attachment getters share attachment_at, which reads the index before it looks
// at self. Hidden parts are one bit set per entity, numbered across all its models in the order
// link::model_parts lists them.
bool live(const Server& server, std::uint16_t n) {
  return n < server.level.entities.size() && server.level.entities[n].in_use();
}

std::unexpected<std::string> not_an_entity() { return std::unexpected(std::string("not an entity")); }

// An optional string argument, empty when it is not given.
Param<std::string_view> optional_string(const BuiltinCall& call, std::size_t index) {
  // Only a missing argument counts as not given; one that is present but of the wrong type still
  // fails in param_string.
  if (call.args.size() <= index) return std::string_view();
  return param_string(call, index);
}

// The model argument and the optional tag after it, folded.
struct ModelAndTag {
  // A view into the argument's text with its case kept, so it must not outlive that text. The tag
  // is a string of its own because lowering the case creates a new one.
  std::string_view model;
  std::string tag;
};
Param<ModelAndTag> model_and_tag(const BuiltinCall& call) {
  const auto model = param_string(call, 0);
  if (!model) return fail(model);
  const auto tag = optional_string(call, 1);
  if (!tag) return fail(tag);
  return ModelAndTag{*model, util::to_lower(*tag)};
}

// The attachment the index argument names.
Param<const Attachment*> attachment_at(const Server& server, std::uint16_t self, std::uint8_t kind,
                                       const BuiltinCall& call) {
  // The index is read before self is checked, so a bad argument is reported as such even on a HUD
  // element, and a good one gives "bad index" there.
  const auto index = param_int(call, 0);
  if (!index) return fail(index);
  // The cast folds the negative check into the upper bound: -1 becomes 4294967295 and is refused
  // as too large.
  const auto i = static_cast<std::uint32_t>(*index);
  // The order matters: the kind and live() must pass before self is used to index the entity list,
  // since a HUD element's number is not an entity's.
  if (i > kMaxAttachments - 1 || kind != 0 || !live(server, self) ||
      i >= server.level.entities[self].attachments.size()) {
    return std::unexpected(std::string("bad index"));
  }
  // The pointer leads into the entity's attachment list, so it is good only until that list
  // changes; the getters read it at once.
  return &server.level.entities[self].attachments[i];
}

gsc::HostResult set_part_hidden(Server& server, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                                bool hide) {
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const std::vector<link::ModelPart> parts = link::model_parts(server, *n);
  // Checked before the part name is read, so an entity without models gets this error even when
  // the call has no arguments.
  if (parts.empty()) return std::unexpected(std::string("entity has no model"));
  const auto given = param_string(call, 0);
  if (!given) return fail(given);
  const std::string part = util::to_lower(*given);
  // Absent means any model will do. A filter that is given, even an empty one, must match a
  // model's name, ignoring case.
  std::optional<std::string_view> filter;
  if (call.args.size() >= 2) {
    const auto f = param_string(call, 1);
    if (!f) return fail(f);
    filter = *f;
  }
  // Counts the names of all the models before the current one, which makes part numbers unique
  // across the entity. If the first model has 20 names, the fourth name of the second has j = 3
  // and part number 23.
  std::size_t base = 0;
  for (const link::ModelPart& model : parts) {
    const auto& names = model.tags->names;
    if (!filter || util::iequals(model.model, *filter)) {
      for (std::size_t j = 0; j < names.size(); ++j) {
        // An entry without a name can never match, but it still takes up a number, as j advances
        // past it.
        if (!names[j] || !util::iequals(*names[j], part)) continue;
        const std::size_t m = base + j;
        std::uint32_t& word = server.level.entities[*n].hidden_parts[link::part_word(m)];
        word = hide ? (word | link::part_bit(m)) : (word & ~link::part_bit(m));
        // Only the first match changes. When two models share a part name, the later one can be
        // reached only by naming its model in the second argument.
        return gsc::Value();
      }
    }
    // Added for models the filter skipped as well; otherwise the parts after them would get the
    // wrong bits.
    base += names.size();
  }
  if (filter) return std::unexpected(fmt::format("cannot find part '{}' in entity model '{}'", part, *filter));
  return std::unexpected(fmt::format("cannot find part '{}' in entity model", part));
}

}  // namespace

gsc::HostResult linkto(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                       const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto parent = param_entity(call, 0);
  // A missing argument, a value of another type, a HUD element and a freed entity all give the
  // same text, so the error from param_entity is dropped on purpose of the order here: parent is
  // read only once it is known to be present.
  if (!parent || parent->kind != 0 || !live(server, parent->number)) return not_an_entity();
  const GameEntity& e = server.level.entities[*n];
  // Players can be linked without the flag. Other entities need it, either set already or through
  // enablelinkto.
  if (e.kind != EntityKind::Player && (e.flags & GameEntity::kLinkable) == 0) {
    return std::unexpected(fmt::format("entity (classname: '{}') does not currently support linkTo", e.classname));
  }
  // Both stay empty unless given, so link_to can tell a missing tag from an empty one and a
  // missing offset from a zero one.
  std::optional<std::string_view> tag;
  std::optional<link::LinkOffset> offset;
  if (call.args.size() >= 2) {
    const auto t = param_string(call, 1);
    if (!t) return fail(t);
    tag = *t;
  }
  // The offset comes as a pair: with an origin but no angles, the read of the fourth argument
  // fails and no link is made.
  if (call.args.size() >= 3) {
    const auto origin = param_vector(call, 2);
    if (!origin) return fail(origin);
    const auto angles = param_vector(call, 3);
    if (!angles) return fail(angles);
    offset = link::LinkOffset{{origin->x, origin->y, origin->z}, {angles->x, angles->y, angles->z}};
  }
  // Here a returned value means failure: link_to gives back an error, or nothing when the link was
  // made.
  if (auto error = link::link_to(server, *n, parent->number, tag, offset)) {
    return std::unexpected(link::link_error_to_script(std::move(*error)));
  }
  return gsc::Value();
}

gsc::HostResult unlink(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  link::unlink(host.server, *n);
  return gsc::Value();
}

gsc::HostResult enablelinkto(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  GameEntity& e = host.server.level.entities[*n];
  // Players count as enabled because linkto accepts them without the flag. A second call on the
  // same entity is an error, not a repeat without effect.
  if (e.kind == EntityKind::Player || (e.flags & GameEntity::kLinkable) != 0) {
    return std::unexpected(std::string("entity already has linkTo enabled"));
  }
  // Tested after the flag, so an item or world entity that already has it gets the "already" text
  // instead.
  if (e.kind == EntityKind::Item || e.kind == EntityKind::World) {
    return std::unexpected(
        fmt::format("entity (classname: '{}') does not currently support enableLinkTo", e.classname));
  }
  e.flags |= GameEntity::kLinkable;
  return gsc::Value();
}

gsc::HostResult attach(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                       const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto what = model_and_tag(call);
  if (!what) return fail(what);
  bool ignore = false;
  if (call.args.size() > 2) {
    const auto flag = param_int(call, 2);
    if (!flag) return fail(flag);
    ignore = *flag != 0;
  }
  // Tested on its own so that a duplicate gets its own message; attach_model below only answers
  // yes or no, and any refusal becomes the general one.
  if (link::has_attachment(server, *n, what->model, what->tag)) {
    return std::unexpected(fmt::format("model '{}' already attached to tag '{}'", what->model, what->tag));
  }
  if (!link::attach_model(server, *n, what->model, what->tag, ignore)) {
    return std::unexpected(fmt::format("failed to attach model '{}' to tag '{}'", what->model, what->tag));
  }
  return gsc::Value();
}

gsc::HostResult detach(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                       const BuiltinCall& call) {
  Server& server = host.server;
  const auto n = self_entity(server, self, kind);
  if (!n) return fail(n);
  const auto what = model_and_tag(call);
  if (!what) return fail(what);
  if (link::detach_model(server, *n, what->model, what->tag)) return gsc::Value();
  // On failure the current attachments are printed as well, so the script's author can compare
  // names; with none attached, only the heading appears. The error itself names just the pair that
  // was asked for.
  std::string listing = "Current attachments:\n";
  for (const Attachment& a : server.level.entities[*n].attachments) {
    listing += fmt::format("model: '{}', tag: '{}'\n", a.model, a.tag);
  }
  queue_print(server, listing);
  return std::unexpected(fmt::format("failed to detach model '{}' from tag '{}'", what->model, what->tag));
}

gsc::HostResult detachall(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  host.server.level.entities[*n].attachments.clear();
  return gsc::Value();
}

gsc::HostResult getattachsize(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  return gsc::Value::make_int(static_cast<std::int32_t>(host.server.level.entities[*n].attachments.size()));
}

gsc::HostResult getattachmodelname(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                   const BuiltinCall& call) {
  const auto a = attachment_at(host.server, self, kind, call);
  if (!a) return fail(a);
  return gsc::value::new_string((*a)->model);
}

gsc::HostResult getattachtagname(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                 const BuiltinCall& call) {
  const auto a = attachment_at(host.server, self, kind, call);
  if (!a) return fail(a);
  return gsc::value::new_string((*a)->tag);
}

gsc::HostResult getattachignorecollision(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                         const BuiltinCall& call) {
  const auto a = attachment_at(host.server, self, kind, call);
  if (!a) return fail(a);
  return gsc::Value::make_int((*a)->ignore_collision ? 1 : 0);
}

gsc::HostResult hidepart(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  return set_part_hidden(host.server, self, kind, call, true);
}

gsc::HostResult showpart(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  return set_part_hidden(host.server, self, kind, call, false);
}

gsc::HostResult showallparts(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall&) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  GameEntity& e = host.server.level.entities[*n];
  // This looks only at the entity's own model, whereas hidepart and showpart go by the whole list
  // from link::model_parts.
  if (mover::model_tags(host.server, e.model) == nullptr) return std::unexpected(std::string("entity has no model"));
  // A set bit means hidden, so zeroing all the words shows each part again, those of attached
  // models included.
  e.hidden_parts = {};
  return gsc::Value();
}

gsc::HostResult getnumparts(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto model = param_string(call, 0);
  if (!model) return fail(model);
  const content::ModelTags* tags = mover::model_tags(host.server, *model);
  if (tags == nullptr) return std::unexpected(fmt::format("model '{}' not found", *model));
  return gsc::Value::make_int(static_cast<std::int32_t>(tags->names.size()));
}

gsc::HostResult getpartname(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // The second argument is read first, so a call with only a model name reports that parameter 2
  // is missing, whether or not the model exists.
  const auto index = param_int(call, 1);
  if (!index) return fail(index);
  const auto model = param_string(call, 0);
  if (!model) return fail(model);
  const content::ModelTags* tags = mover::model_tags(host.server, *model);
  if (tags == nullptr) return std::unexpected(fmt::format("model '{}' not found", *model));
  // Widened to a signed 64-bit type so that the comparison with a negative index works as written.
  // A model with 5 parts accepts 0 to 4, and index 5 gives "index out of range (0 - 4)".
  const auto count = static_cast<std::int64_t>(tags->names.size());
  if (*index < 0 || *index >= count) {
    return std::unexpected(fmt::format("index out of range (0 - {})", static_cast<std::int32_t>(count - 1)));
  }
  const auto& name = tags->names[static_cast<std::size_t>(*index)];
  // A part without a name is within range, so it yields an empty string and not an error.
  return gsc::value::new_string(name ? std::string_view(*name) : std::string_view());
}

}  // namespace server::script::entity
