/*
 * Builds the client's effect state from the loaded zones and offers the spawn paths and lookups
 * that event handling shares. Definitions are gathered into one library that the pool is created
 * with; script effects are found there by name, while other spawns are handed a definition
 * directly. The spawn paths here pass the definition through resolve_def for its warning and then
 * add to a count per kind. The remaining functions keep bounded logs or report on the state.
 */
#include "client/effects/state.h"

#include <utility>

#include "fx/place.h"
#include "logging/log.h"
#include "util/utf8.h"

namespace effects {
namespace {


namespace z = assets::zone;

// The view points into the definition's own name, so it must not outlive the definition. A null or
// unnamed definition gives an empty view.
std::string_view def_name(const fx::EffectDefRef& def) {
  return def && def->name ? std::string_view(*def->name) : std::string_view();
}

// Whether the definition is, by identity, one of the flesh effects of some row of the table.
bool is_flesh_effect(const z::ImpactFx& table, const fx::EffectDefRef& def) {
  if (!table.table) return false;
  for (const z::ImpactFxEntry& row : *table.table) {
    // A null definition would match an empty flesh column, so the caller has to rule out null
    // first, as spawn_impact does.
    for (const auto& flesh : row.flesh_effects) {
      if (flesh == def) return true;
    }
  }
  return false;
}

}  // namespace

ClientEffects new_effects(const content::ContentRegistry& content,
                          std::shared_ptr<const z::GfxWorld> render_world) {
  auto library = std::make_shared<fx::FxLibrary>();
  // Common first: a map definition of the same name replaces it.
  for (const content::ZoneIndex* index : {&content.common, &content.map}) {
    for (const auto& [name, entry] : index->effects) fx::library_insert(*library, entry.payload);
  }
  ClientEffects state{.system = fx::new_system(std::move(library))};
  state.render_world = std::move(render_world);
  // The map's table replaces the common one as a whole; rows of the two are not mixed. With
  // neither, no table is set, and spawn_impact checks for that.
  if (content.map.impact_fx) {
    state.impact_table = content.map.impact_fx->payload;
  } else if (content.common.impact_fx) {
    state.impact_table = content.common.impact_fx->payload;
  }
  return state;
}

void rebuild(ClientEffects& state, const content::ContentRegistry& content, bool with_map_effects) {
  // Only the render world survives a rebuild. Counts, logs, kept handles and the pool all start
  // over, so handles from before must not be used afterwards.
  auto render_world = state.render_world;
  state = new_effects(content, std::move(render_world));
  if (with_map_effects) load_map_effects(state, content);
}

void load_map_effects(ClientEffects& state, const content::ContentRegistry& content) {
  state.map_effects = ambient::load_map_effects(content, state.system);
  // Entering each name with 0 makes it show up among the draws even before its first one; a count
  // already there is kept.
  for (const auto& [name, count] : state.map_effects.play_counts) state.map_effect_draws.try_emplace(name, 0);
}

// A name with a leading comma is a bare reference, so ",fire/torch" is logged as fire/torch. The
// definition is returned unchanged either way, null included, and the caller goes on with it.
fx::EffectDefRef resolve_def(const fx::EffectDefRef& def) {
  const std::string_view name = def_name(def);
  if (name.starts_with(',')) {
    static logging::dedup::DedupSite site;
    const std::string_view path = name.substr(1);
    logging::warn(site, path, kTarget, "effect reference has no definition in the loaded zones", {{"name", path}});
  }
  return def;
}

void count_spawn(ClientEffects& state, std::string_view kind, std::uint64_t by) {
  auto it = state.spawn_counts.find(kind);
  if (it == state.spawn_counts.end()) it = state.spawn_counts.emplace(std::string(kind), 0).first;
  it->second += by;
}

std::uint64_t spawn_count(const ClientEffects& state, std::string_view kind) {
  const auto it = state.spawn_counts.find(kind);
  return it == state.spawn_counts.end() ? 0 : it->second;
}

void add_missing(ClientEffects& state, std::string_view name) {
  if (state.missing_names.contains(name)) return;
  if (state.missing_names.size() >= kMissingNamesLimit) {
    // Names past the limit are not stored, so the same name adds to the overflow each time it is
    // reported.
    ++state.missing_overflow;
    return;
  }
  state.missing_names.emplace(name);
}

void record_impact(ClientEffects& state, const ImpactRecord& record) {
  // The oldest record makes room, so the log holds the latest impacts and the counter tells how
  // many were lost.
  if (state.impacts.size() >= kImpactLogLimit) {
    state.impacts.pop_front();
    ++state.impacts_dropped;
  }
  state.impacts.push_back(record);
}

void spawn_kind(ClientEffects& state, std::string_view kind, const fx::EffectDefRef& def,
                const fx::FxPlacement& placement) {
  const logging::Span span("fx_spawn", {{"kind", kind}, {"effect", def_name(def)}});
  fx::spawn_now(state.system, resolve_def(def), placement);
  // Counts the request, whatever the pool made of it.
  count_spawn(state, kind);
}

void spawn_on_weapon(ClientEffects& state, std::string_view kind, const fx::EffectDefRef& def, std::uint16_t entity,
                     std::uint8_t tag, const fx::FxPlacement& placement, bool attach) {
  const logging::Span span("fx_spawn", {{"kind", kind}, {"effect", def_name(def)}});
  if (attach) {
    // Kept even when the pool refused it (handle 0): the next update drops it.
    const fx::Handle handle = fx::spawn(state.system, resolve_def(def), placement, state.now);
    state.bolted.push_back({handle, entity, tag});
  } else {
    fx::spawn_now(state.system, resolve_def(def), placement);
  }
  count_spawn(state, kind);
}

void spawn_impact(ClientEffects& state, std::string_view kind, const fx::EffectDefRef& def, const fx::Vec3& origin,
                  const fx::Vec3& normal) {
  // Taken and cleared before the null check: otherwise an impact without an effect would leave the
  // flag set for the next one.
  const bool flesh = std::exchange(state.flesh_flag, false);
  if (!def) return;
  const logging::Span span("fx_spawn", {{"kind", kind}, {"effect", def_name(def)}});
  fx::spawn_now(state.system, resolve_def(def), fx::placement_from_dir(origin, normal));
  count_spawn(state, kind);
  // Counted in addition to the kind, and only if the flag was set and the table lists this effect
  // as flesh.
  if (flesh && state.impact_table && is_flesh_effect(*state.impact_table, def)) count_spawn(state, "blood");
}

fx::EffectDefRef script_effect_def(ClientEffects& state, std::span<const std::string> names, std::uint32_t index) {
  // Indices are 1-based: with two names, 2 gives the second, while 0 and 3 give none. An empty
  // name counts as not announced.
  if (index == 0 || index > names.size() || names[index - 1].empty()) {
    static logging::dedup::DedupSite site;
    logging::debug(site, "unannounced", kTarget, "script effect name not announced", {{"index", index}});
    return nullptr;
  }
  const std::string& name = names[index - 1];
  if (fx::EffectDefRef def = fx::find_def(*state.system.library, name)) return resolve_def(def);
  static logging::dedup::DedupSite site;
  logging::warn(site, "script-effect-missing", kTarget, "script effect not in the library", {{"name", name}});
  // Only announced names that the library lacks are listed; a bad index is merely logged.
  add_missing(state, name);
  return nullptr;
}

TagPlacement weapon_tag_pose(const ClientEffects& state, std::uint16_t entity, std::uint8_t tag) {
  // Guards the slot arrays indexed below.
  if (tag >= kTagSlots) return {};
  // Compared as numbers: the local client -1 (none yet) matches no entity.
  if (static_cast<int>(entity) == static_cast<int>(state.local_client)) {
    // The local client's tags are held apart from the map, so the map is not consulted for it even
    // when they are absent.
    return state.local_tags ? state.local_tags->slots[tag] : TagPlacement{};
  }
  const auto it = state.tags.find(entity);
  return it == state.tags.end() ? TagPlacement{} : it->second.slots[tag];
}

nlohmann::json persistent_smoke_list(const ClientEffects& state) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [number, smoke] : state.persistent_smoke) {
    list.push_back({{"age_ms", state.now - smoke.start},
                    {"end_time", smoke.end},
                    {"live", fx::find_slot(state.system, smoke.handle)},
                    {"number", number},
                    {"start_time", smoke.start}});
  }
  return list;
}

std::size_t live_looped_count(const ClientEffects& state) {
  std::size_t live = 0;
  for (const auto& [number, slot] : state.map_fx) {
    // Triggered effects never store a handle in their slot, so counting live handles counts looped
    // effects only.
    if (slot.handle && fx::find_slot(state.system, *slot.handle)) ++live;
  }
  return live;
}

std::optional<std::string> raw_text(const content::ContentRegistry& content, std::string_view name) {
  const content::SharedText text = content::find_rawfile_text(content, name);
  if (!text) return std::nullopt;
  std::string_view bytes = *text;
  // Text ends at its first zero byte and the rest is ignored. A file that starts with one gives an
  // empty string, not the nullopt of a file that was not found.
  if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  return util::lossy_utf8(bytes);
}

}  // namespace effects
