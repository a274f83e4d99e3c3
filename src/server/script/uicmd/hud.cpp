// Script HUD elements: the slot list, the three constructors, reset and destroy, and the fields the host
// routes to elements. Every field is served from one table, read and write alike.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "gsc/vm.h"
#include "net/hud_elem.h"
#include "server/game/context.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/uicmd/uicmd.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::ValueKind;

// Keeps script HUD elements in the slots of server.ui.hud_elems and shows them to scripts as
// objects keyed by kHudObjectBase plus the slot. hud_alloc fills a slot and makes its object,
// slot_of turns a key back into a live slot, and hud_free ends both. Field writes run from
// hud_set_field into store, reads through hud_get_field; both resolve names with find_field and
// share the word tables and the bit packing, so a change to a layout has to be made on both sides.
// Labels take a separate path, because their text must be registered with the server first.
enum class HudField : std::uint8_t {
  X, Y, Z, FontScale, Sort, Font, Color, GlowColor, Alpha, GlowAlpha, Label,
  AlignX, AlignY, HorzAlign, VertAlign, Archived, Foreground, HideWhenDead, HideWhenInMenu,
};

struct HudFieldRow {
  std::string_view name;
  HudField field;
};

// The only list of script-visible HUD fields; names match exactly, case included.
constexpr HudFieldRow kHudFields[] = {
    {"x", HudField::X},
    {"y", HudField::Y},
    {"z", HudField::Z},
    {"fontscale", HudField::FontScale},
    {"sort", HudField::Sort},
    {"font", HudField::Font},
    {"color", HudField::Color},
    {"glowcolor", HudField::GlowColor},
    {"alpha", HudField::Alpha},
    {"glowalpha", HudField::GlowAlpha},
    {"label", HudField::Label},
    {"alignx", HudField::AlignX},
    {"aligny", HudField::AlignY},
    {"horzalign", HudField::HorzAlign},
    {"vertalign", HudField::VertAlign},
    {"archived", HudField::Archived},
    {"foreground", HudField::Foreground},
    {"hidewhendead", HudField::HideWhenDead},
    {"hidewheninmenu", HudField::HideWhenInMenu},
};

// Compares each row's enumerator with the row's position, so a swapped, repeated or skipped row
// stops the build.
constexpr bool rows_follow_enum() {
  for (std::size_t i = 0; i < std::size(kHudFields); ++i) {
    if (static_cast<std::size_t>(kHudFields[i].field) != i) return false;
  }
  return true;
}
static_assert(rows_follow_enum(), "kHudFields lists every HudField once, in order");

// The position of a word is the value kept in HudElemState::font, so reordering the list changes
// what stored elements mean. Entry 0 also serves as the fallback when a stored font is read.
constexpr std::array<std::string_view, 6> kFonts = {"default", "bigfixed", "smallfixed", "objective", "big", "small"};
// The index goes into bits 2 and 3 of align. Three words leave the pattern 3 without a name, which
// hud_get_field has to check for.
constexpr std::array<std::string_view, 3> kAlignX = {"left", "center", "right"};
// The index goes into bits 0 and 1 of align, below the horizontal part.
constexpr std::array<std::string_view, 3> kAlignY = {"top", "middle", "bottom"};
// Eight words use up the three bits 3 to 5 of screen_align, so a ninth would not fit without a new
// layout.
constexpr std::array<std::string_view, 8> kHorzAlign = {"subleft",    "left",    "center",     "right",
                                                       "fullscreen", "noscale", "alignto640", "center_safearea"};
// The index goes into bits 0 to 2 of screen_align, and here too all eight patterns are taken.
constexpr std::array<std::string_view, 8> kVertAlign = {"subtop",     "top",     "middle",     "bottom",
                                                       "fullscreen", "noscale", "alignto480", "center_safearea"};

// Compares case-sensitively, so "fontScale" is not found; scripts' field names have to arrive in
// the table's lower case.
std::optional<HudField> find_field(std::string_view name) {
  for (const HudFieldRow& row : kHudFields) {
    if (row.name == name) return row.field;
  }
  return std::nullopt;
}

// Turns an object key into the slot of a live element. The subtraction is cut to 16 bits, so a key
// below the base wraps to a high number (one below gives 65535) and fails the size check instead
// of indexing before the list. Slots whose element was destroyed are refused as well.
std::optional<std::uint16_t> slot_of(const Server& server, std::uint16_t entity) {
  const auto slot = static_cast<std::uint16_t>(entity - kHudObjectBase);
  if (slot >= server.ui.hud_elems.size() || !server.ui.hud_elems[slot].in_use) return std::nullopt;
  return slot;
}

// Matches without regard to case, unlike find_field: the value "LEFT" is accepted where the field
// name "AlignX" is not.
template <std::size_t N>
std::optional<std::uint8_t> name_index(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (util::iequals(names[i], name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// A colour channel in [0, 1] as a byte, halves away from zero; NaN is 0.
std::uint32_t unit_byte(float v) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, leaves
  // here along with zero and the negatives.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // 0.5 gives 127.5 and so 128; the early returns keep the result within a byte.
  return static_cast<std::uint32_t>(std::round(static_cast<double>(v) * 255.0));
}

// Undoes unit_byte up to its rounding: 0.5 was stored as 128 and reads back as about 0.502, so
// scripts should not compare for equality.
float byte_unit(std::uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF) / 255.0f; }

// Takes the three low bytes, x from the lowest. The top byte is the alpha, which scripts read as a
// field of its own.
Value colour_vector(std::uint32_t colour) {
  return Value::make_vector(byte_unit(colour, 0), byte_unit(colour, 8), byte_unit(colour, 16));
}

std::unexpected<std::string> type_error(const Value& v, std::string_view wanted) {
  return std::unexpected(fmt::format("type {} is not {}", value_type_name(v), wanted));
}

// Integers widen to float, so a script may write x = 10 or x = 10.5. Strings are not parsed, and
// an empty result leaves the wording of the error to the caller.
std::optional<float> number(const Value& v) {
  if (v.kind() == ValueKind::Float) return v.as_float();
  if (v.kind() == ValueKind::Int) return static_cast<float>(v.as_int());
  return std::nullopt;
}

// Meant for the four flag fields alone: the default branch answers for HideWhenInMenu, and any
// other field passed in would get that bit too.
std::uint8_t flag_bit(HudField field) {
  switch (field) {
    case HudField::Archived: return kHudArchived;
    case HudField::Foreground: return kHudForeground;
    case HudField::HideWhenDead: return kHudHideWhenDead;
    default: return kHudHideWhenInMenu;
  }
}

// Finds a name of one of the word tables: its index, or the type or "unknown" error.
template <std::size_t N>
std::expected<std::uint8_t, std::string> table_word(const Value& v, const std::array<std::string_view, N>& names,
                                                    std::string_view field) {
  // The type is checked before the text is read, so an integer gets a type error rather than an
  // "unknown" one.
  if (v.kind() != ValueKind::String) return type_error(v, "a string");
  const std::string_view word = v.text().view();
  if (const auto index = name_index(names, word)) return *index;
  return std::unexpected(fmt::format("unknown {} \"{}\"", field, word));
}

// Writes one field into an element's state. Each case checks the value completely before it
// assigns, so a rejected value leaves the state as it was. The caller must already have found the
// live slot and dealt with Label.
gsc::HostStore store(net::HudElemState& s, HudField field, const Value& v) {
  switch (field) {
    case HudField::X:
    case HudField::Y:
    case HudField::Z:
    case HudField::Sort:
    case HudField::FontScale: {
      const auto f = number(v);
      if (!f) return type_error(v, "a float");
      // The negated test turns away NaN as well as zero and negative scales.
      if (field == HudField::FontScale && !(*f > 0.0f)) {
        return std::unexpected(fmt::format("font scale was {}; should be > 0", util::shortest_decimal(*f)));
      }
      // Picks the destination by field; FontScale is what remains at the end of the chain, so a
      // new float field needs its own test before it.
      float& target = field == HudField::X ? s.x : field == HudField::Y ? s.y : field == HudField::Z ? s.z
                      : field == HudField::Sort ? s.sort : s.fontscale;
      target = *f;
      break;
    }
    case HudField::Alpha:
    case HudField::GlowAlpha: {
      const auto f = number(v);
      if (!f) return type_error(v, "a float");
      std::uint32_t& colour = field == HudField::Alpha ? s.color : s.glowcolor;
      // Replaces the top byte and keeps the three colour bytes, so alpha and colour can be set in
      // either order. The shift binds before the |, so alpha 1 becomes 255 << 24.
      colour = (colour & 0x00FF'FFFFu) | unit_byte(*f) << 24;
      break;
    }
    case HudField::Color:
    case HudField::GlowColor: {
      if (v.kind() != ValueKind::Vector) return type_error(v, "a vector");
      const gsc::Vec3 c = v.as_vector();
      std::uint32_t& colour = field == HudField::Color ? s.color : s.glowcolor;
      // The mirror of the alpha case: the top byte survives. The vector (1, 0.5, 0) gives 255 |
      // 128 << 8 | 0, which is 0x80FF below the old alpha.
      colour = (colour & 0xFF00'0000u) | unit_byte(c.x) | unit_byte(c.y) << 8 | unit_byte(c.z) << 16;
      break;
    }
    case HudField::Font: {
      const auto index = table_word(v, kFonts, "font");
      if (!index) return std::unexpected(index.error());
      s.font = *index;
      break;
    }
    case HudField::AlignX:
    case HudField::AlignY: {
      const bool x = field == HudField::AlignX;
      const auto index = x ? table_word(v, kAlignX, "alignx") : table_word(v, kAlignY, "aligny");
      if (!index) return std::unexpected(index.error());
      const int shift = x ? 2 : 0;
      // Clears only its own two bits before setting them, so the other axis stays. With aligny
      // "middle" (1), alignx "right" gives 2 << 2 | 1 = 9.
      s.align = static_cast<std::uint8_t>((s.align & ~(3 << shift)) | *index << shift);
      break;
    }
    case HudField::HorzAlign:
    case HudField::VertAlign: {
      const bool horizontal = field == HudField::HorzAlign;
      const auto index =
          horizontal ? table_word(v, kHorzAlign, "horzalign") : table_word(v, kVertAlign, "vertalign");
      if (!index) return std::unexpected(index.error());
      const int shift = horizontal ? 3 : 0;
      // The same packing with three bits an axis: horzalign "center" (2) and vertalign "bottom"
      // (3) give 2 << 3 | 3 = 19.
      s.screen_align = static_cast<std::uint8_t>((s.screen_align & ~(7 << shift)) | *index << shift);
      break;
    }
    case HudField::Archived:
    case HudField::Foreground:
    case HudField::HideWhenDead:
    case HudField::HideWhenInMenu: {
      // Floats are refused here, although the numeric fields take integers and floats alike. Any
      // nonzero integer sets the bit.
      if (v.kind() != ValueKind::Int) return type_error(v, "an int");
      const std::uint8_t bit = flag_bit(field);
      s.flags = static_cast<std::uint8_t>(v.as_int() != 0 ? s.flags | bit : s.flags & ~bit);
      break;
    }
    case HudField::Label: break;  // stored by the caller, which registered the text first
  }
  return gsc::HostStoreKind::Handled;
}

}  // namespace

// Everything not set here takes the defaults of HudElemState. The number must equal the slot,
// since reset and destroy read the slot back from it.
net::HudElemState hud_defaults(std::uint16_t slot) {
  net::HudElemState state;
  state.number = slot;
  state.type = net::hud_elem_type::kText;
  return state;
}

// Reuses the first free slot and appends only when there is none, so live elements keep their
// index and the object keys built on it. An error comes back only when the list is at
// kHudElemLimit with every slot in use.
std::expected<Value, std::string> hud_alloc(Server& server, gsc::Vm& vm, std::uint16_t scope, std::uint16_t owner_client,
                                            std::uint8_t team) {
  auto& elems = server.ui.hud_elems;
  auto taken = std::ranges::find_if(elems, [](const HudElem& e) { return !e.in_use; });
  if (taken == elems.end()) {
    if (elems.size() >= kHudElemLimit) return std::unexpected(std::string("out of hudelems"));
    taken = elems.emplace(elems.end());
  }
  // The index is computed after the append, so it is right for a reused slot and a new one alike.
  const auto slot = static_cast<std::uint16_t>(taken - elems.begin());
  *taken = HudElem{.scope = scope, .owner_client = owner_client, .state = hud_defaults(slot), .in_use = true, .team = team};
  return Value::make_object(gsc::vm::entity_object(vm, static_cast<std::uint16_t>(kHudObjectBase + slot), kHudObjectKind));
}

// The kind is tested before the number, so an object of another kind whose number falls in the HUD
// range is not mistaken for an element. The pointer refers into the server's list and should not
// be kept beyond the call.
std::expected<HudElem*, std::string> hud_lookup(Server& server, std::uint16_t self, std::uint8_t kind) {
  const auto slot = kind == kHudObjectKind ? slot_of(server, self) : std::nullopt;
  if (!slot) return std::unexpected(std::string("not a hud element"));
  return &server.ui.hud_elems[*slot];
}

// Ends an element: the slot is given up first, so lookups fail from then on, then "death" is
// notified, then the object is released. The notification uses the object's key and therefore has
// to precede the release. Freeing an empty or out-of-range slot does nothing.
void hud_free(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t slot) {
  auto& elems = host.server.ui.hud_elems;
  if (slot >= elems.size() || !elems[slot].in_use) return;
  elems[slot].in_use = false;
  const auto key = static_cast<std::uint16_t>(kHudObjectBase + slot);
  game::GameContext ctx = game_context(host, vm);
  game::notify(ctx, key, "death", {});
  gsc::vm::free_entity_object(vm, key);
}

// Judges the name alone; whether an entity is a live HUD element is for the get and set calls to
// find out.
bool is_hud_field(std::string_view name) { return find_field(name).has_value(); }

// An empty result means a dead slot, an unknown name or a stored alignment without a word.
std::optional<Value> hud_get_field(const Server& server, std::uint16_t entity, std::string_view name) {
  const auto slot = slot_of(server, entity);
  if (!slot) return std::nullopt;
  const auto field = find_field(name);
  if (!field) return std::nullopt;
  const net::HudElemState& s = server.ui.hud_elems[*slot].state;
  switch (*field) {
    case HudField::X: return Value::make_float(s.x);
    case HudField::Y: return Value::make_float(s.y);
    case HudField::Z: return Value::make_float(s.z);
    case HudField::FontScale: return Value::make_float(s.fontscale);
    case HudField::Sort: return Value::make_float(s.sort);
    // An index beyond the table reads as "default" instead of running off the array.
    case HudField::Font: return gsc::value::new_string(s.font < kFonts.size() ? kFonts[s.font] : kFonts[0]);
    case HudField::Color: return colour_vector(s.color);
    case HudField::GlowColor: return colour_vector(s.glowcolor);
    case HudField::Alpha: return Value::make_float(byte_unit(s.color, 24));
    case HudField::GlowAlpha: return Value::make_float(byte_unit(s.glowcolor, 24));
    // Scripts read back the registered text index, not the string they assigned.
    case HudField::Label: return Value::make_int(s.label);
    case HudField::AlignX:
    case HudField::AlignY: {
      const std::uint8_t index = *field == HudField::AlignX ? (s.align >> 2) & 3 : s.align & 3;
      // Two bits can hold 3, but the tables end at 2.
      if (index == 3) return std::nullopt;
      return gsc::value::new_string(*field == HudField::AlignX ? kAlignX[index] : kAlignY[index]);
    }
    // No range check is needed: masking with 7 can only give one of the table's eight indices.
    case HudField::HorzAlign: return gsc::value::new_string(kHorzAlign[(s.screen_align >> 3) & 7]);
    case HudField::VertAlign: return gsc::value::new_string(kVertAlign[s.screen_align & 7]);
    case HudField::Archived:
    case HudField::Foreground:
    case HudField::HideWhenDead:
    case HudField::HideWhenInMenu: return Value::make_int((s.flags & flag_bit(*field)) != 0 ? 1 : 0);
  }
  return std::nullopt;
}

// Registers a value as text and returns its index. A localized reference gets a leading '&', so
// the reference NAME is registered as "&NAME", while a plain string goes in unchanged and other
// kinds are first turned into text.
std::expected<std::uint16_t, std::string> register_hud_text(Server& server, const Value& value) {
  if (value.kind() == ValueKind::LocalizedString) {
    const std::string_view reference = value.text().view();
    // A reference that fits the table's cut registers as the caller's bytes, without a copy.
    if (reference.size() < kMaxPrintBytes) {
      // Room for the '&' and at most kMaxPrintBytes - 1 bytes of reference, which the test above
      // ensures. No terminator is written, as the length travels in the view.
      char text[kMaxPrintBytes];
      text[0] = '&';
      std::ranges::copy(reference, text + 1);
      return netsv::precache_text(server, std::string_view(text, reference.size() + 1));
    }
    return netsv::precache_text(server, "&" + std::string(reference));
  }
  if (value.kind() == ValueKind::String) return netsv::precache_text(server, value.text().view());
  return netsv::precache_text(server, value_to_text(value));
}

// Serves the host's field writes. NotHandled tells the host that the entity or the name is not
// ours, which differs from the error for a bad value.
gsc::HostStore hud_set_field(Server& server, std::uint16_t entity, std::string_view name, const Value& value) {
  const auto field = find_field(name);
  std::uint16_t label = 0;
  // Runs before the slot is looked up, so a failed registration is reported even if the entity
  // turns out not to be a HUD element. An unknown name is an empty optional and compares unequal
  // to Label.
  if (field == HudField::Label) {
    const auto registered = register_hud_text(server, value);
    if (!registered) return std::unexpected(registered.error());
    label = *registered;
  }
  const auto slot = slot_of(server, entity);
  if (!slot || !field) return gsc::HostStoreKind::NotHandled;
  net::HudElemState& state = server.ui.hud_elems[*slot].state;
  if (field == HudField::Label) {
    state.label = label;
    return gsc::HostStoreKind::Handled;
  }
  return store(state, *field, value);
}

namespace uicmd {

// Scope, owner and team are all 0, the values the other two constructors vary.
HostResult newhudelem(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall&) { return hud_alloc(host.server, vm, 0, 0, 0); }

// Stores scope 1 and the player's number as owner. The scope is what tells client 0 from an
// element without an owner, since both have owner_client 0.
HostResult newclienthudelem(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto player = param_entity(call, 0);
  if (!player) return fail(player);
  if (!player::self_client(host.server, player->number, player->kind)) return std::unexpected(std::string("not a client"));
  return hud_alloc(host.server, vm, 1, player->number, 0);
}

// Keeps scope 0 like newhudelem and differs from it only in the team code.
HostResult newteamhudelem(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto team = param_string(call, 0);
  if (!team) return fail(team);
  const auto code = team_by_word(*team, "spectator");
  if (!code) return std::unexpected(fmt::format("team \"{}\" should be \"allies\", \"axis\", or \"spectator\"", *team));
  return hud_alloc(host.server, vm, 0, 0, *code);
}

// Replaces the state alone, so scope, owner and team survive and the script's object stays valid.
// The slot number is carried over into the fresh state.
HostResult reset(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return std::unexpected(elem.error());
  (*elem)->state = hud_defaults((*elem)->state.number);
  return Value();
}

// The lookup is what gives the script an error for a dead element; hud_free on its own would
// return silently.
HostResult destroy(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto elem = hud_lookup(host.server, self, kind);
  if (!elem) return std::unexpected(elem.error());
  hud_free(host, vm, (*elem)->state.number);
  return Value();
}

}  // namespace uicmd
}  // namespace server::script
