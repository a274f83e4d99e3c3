#include "fx/system.h"

#include <algorithm>
#include <utility>

#include "assets/zone/db.h"
#include "fx/elem_flags.h"
#include "fx/spawn.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/siphash.h"

namespace fx {
namespace {

constexpr std::string_view kTarget = "fx";
// Fixed, so that the table's order is the same on every run; nothing outside picks these names.
constexpr util::SipKey kLibraryKey{0x6f72766b2d667831ull, 0x6566666563747321ull};

SharedText lower_name(const SharedText& name) {
  return std::make_shared<const std::string>(name ? util::to_lower(*name) : std::string());
}

// Creates an effect; the caller puts it in the list. Refused (nothing) when the pool already holds `live`.
std::optional<FxEffect> create_effect(FxSystem& system, std::size_t live, const EffectDefRef& def,
                                      const FxPlacement& placement, std::int32_t start) {
  if (live >= kMaxEffects) {
    ++system.dropped;
    static logging::dedup::DedupSite site;
    logging::warn(site, "effect-pool-full", kTarget, "effect dropped: the effect pool is full",
                  {{"live", static_cast<std::uint64_t>(live)}});
    return std::nullopt;
  }
  ++system.effects_created;
  std::optional<FxEffect> made(std::in_place);
  FxEffect& effect = *made;
  effect.def = def;
  effect.name = lower_name(def->name);
  effect.placement = placement;
  effect.last_update_msec = start;
  effect.handle = system.next_serial++;
  start_effect(system, effect, start);
  return made;
}

bool emitter_due(const FxEffect& effect) {
  return std::ranges::any_of(effect.next_spawn_msec, [&](std::int32_t t) { return t <= effect.loop_end_msec; });
}

bool finished(const FxEffect& effect) {
  return !emitter_due(effect) && std::ranges::all_of(effect.elements, [](const FxElem& e) { return e.dead != 0; });
}

// Drops dead elements but the last dead trail point before a living one of the same trail, which holds the
// end of the ribbon whose next point still lives.
void remove_dead(FxEffect& effect, FxSystem::Scratch& scratch) {
  auto& elements = effect.elements;
  const auto is_dead = [](const FxElem& e) { return e.dead != 0; };
  const auto first_dead = std::ranges::find_if(elements, is_dead);
  if (first_dead == elements.end()) return;
  // Most frames only the oldest have died: when the dead are a run at the front and none of them is a
  // trail point (which might hold a ribbon's end), they all go as the list's start moves past them.
  if (first_dead == elements.begin()) {
    const auto living = std::ranges::find_if_not(elements, is_dead);
    const auto dead_count = static_cast<std::size_t>(living - elements.begin());
    const bool trail_among_dead = std::any_of(elements.begin(), living, [](const FxElem& e) {
      return e.is_trail_segment != 0;
    });
    if (std::none_of(living, elements.end(), is_dead)) {
      if (!trail_among_dead) {
        elements.drop_front(dead_count);
        return;
      }
      // A trail's oldest points, the dead of a trail effect after most frames: the last of them stays as the
      // anchor of the trail's next living point, if it has one, and the rest go with the list's start.
      const std::uint64_t trail = elements.front().def_index;
      const auto of_the_trail = [&](const FxElem& e) { return e.is_trail_segment != 0 && e.def_index == trail; };
      if (trail < effect.def->elems->size() && std::all_of(elements.begin(), living, of_the_trail)) {
        const std::size_t dropped = dead_count - (std::any_of(living, elements.end(), of_the_trail) ? 1 : 0);
        if (dropped != 0) elements.drop_front(dropped);
        return;
      }
    }
  }
  scratch.keep.assign(elements.size(), 1);
  scratch.trail_alive.assign(effect.def->elems->size(), 0);
  for (std::size_t i = elements.size(); i-- > 0;) {
    const FxElem& e = elements[i];
    const bool indexed = e.def_index < scratch.trail_alive.size();
    if (!e.dead) {
      if (e.is_trail_segment && indexed) scratch.trail_alive[e.def_index] = 1;
      continue;
    }
    if (e.is_trail_segment && indexed && scratch.trail_alive[e.def_index]) {
      scratch.trail_alive[e.def_index] = 0;
      continue;
    }
    scratch.keep[i] = 0;
  }
  // The living close up on whichever side of the removed ones has fewer to move. The oldest die first, so
  // that is mostly the front, whose room the list's start then moves past; but a trail keeps its one dead
  // end point ahead of the rest, and closing up toward the back then moves that one point instead of the
  // whole trail.
  const std::size_t size = elements.size();
  const std::size_t removed = static_cast<std::size_t>(std::ranges::count(scratch.keep, std::uint8_t{0}));
  if (removed == 0) return;
  std::size_t lo = 0;
  while (scratch.keep[lo]) ++lo;
  std::size_t hi = size - 1;
  while (scratch.keep[hi]) --hi;
  if (hi + 1 - removed <= size - lo - removed) {
    std::size_t out = hi + 1;
    for (std::size_t i = hi + 1; i-- > 0;) {
      if (!scratch.keep[i]) continue;
      if (--out != i) elements[out] = std::move(elements[i]);
    }
    elements.drop_front(removed);
  } else {
    std::size_t out = lo;
    for (std::size_t i = lo; i < size; ++i) {
      if (!scratch.keep[i]) continue;
      if (out != i) elements[out] = std::move(elements[i]);
      ++out;
    }
    elements.truncate(out);
  }
}

}  // namespace

void ElemList::truncate(std::size_t count) {
  ORVIK_CHECK(count <= size(), "an element list cut to more than it holds");
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(head_ + count), items_.end());
}

void ElemList::drop_front(std::size_t count) {
  ORVIK_CHECK(count <= size(), "more elements dropped than the list holds");
  if (count == size()) {
    clear();
    return;
  }
  // A removed element's body goes now, not when the room is closed up.
  for (std::size_t i = head_; i < head_ + count; ++i) items_[i].body = OptionalBody();
  head_ += count;
  if (head_ >= size()) close_up();
}

void ElemList::close_up() {
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

std::size_t FxLibrary::KeyHash::operator()(std::string_view key) const {
  return static_cast<std::size_t>(util::siphash_1_3(
      kLibraryKey, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}));
}

void library_insert(FxLibrary& library, EffectDefRef def) {
  if (!def || !def->name || def->name->empty()) return;
  library.entries.insert_or_assign(util::to_lower(*def->name), std::move(def));
}

void library_iter(const FxLibrary& library, const std::function<void(std::string_view, const EffectDefRef&)>& visit) {
  for (const auto& [name, def] : library.entries) visit(name, def);
}

EffectDefRef find_def(const FxLibrary& library, std::string_view name) {
  const auto found = library.entries.find(util::to_lower(assets::zone::db::strip_markers(name)));
  return found == library.entries.end() ? nullptr : found->second;
}

bool is_trail_def(const FxElemDef& def) {
  return def.elem_type == elem_type::kTrail && def.trail &&
         std::holds_alternative<assets::zone::FxMaterials>(def.visuals);
}

void HandleSet::clear() {
  slots_.fill(0);
  count_ = 0;
}

namespace {
std::size_t slot_of(Handle handle, std::size_t slots) {
  // Fibonacci hashing spreads the consecutive handles the counter hands out.
  return static_cast<std::size_t>((handle * 0x9E3779B97F4A7C15ull) >> 53) & (slots - 1);
}
}  // namespace

void HandleSet::insert(Handle handle) {
  ORVIK_CHECK(handle != 0, "handle 0 is never live");
  ORVIK_CHECK(count_ < kMaxEffects, "more live handles than the pool holds");
  for (std::size_t i = slot_of(handle, kSlots);; i = (i + 1) & (kSlots - 1)) {
    if (slots_[i] == handle) return;
    if (slots_[i] == 0) {
      slots_[i] = handle;
      ++count_;
      return;
    }
  }
}

bool HandleSet::contains(Handle handle) const {
  if (handle == 0) return false;
  for (std::size_t i = slot_of(handle, kSlots);; i = (i + 1) & (kSlots - 1)) {
    if (slots_[i] == handle) return true;
    if (slots_[i] == 0) return false;
  }
}

FxSystem new_system(std::shared_ptr<const FxLibrary> library, AdvanceStep advance) {
  FxSystem system;
  system.library = std::move(library);
  system.advance = advance;
  return system;
}

Handle spawn(FxSystem& system, const EffectDefRef& def, const FxPlacement& placement, std::int32_t start_msec) {
  if (!def) return 0;
  std::optional<FxEffect> made = create_effect(system, system.effects.size(), def, placement, start_msec);
  if (!made) return 0;
  system.live_handles.insert(made->handle);
  system.effects.push_back(std::move(*made));
  return system.effects.back().handle;
}

Handle spawn_now(FxSystem& system, const EffectDefRef& def, const FxPlacement& placement) {
  return spawn(system, def, placement, system.now_msec);
}

Handle spawn_forever(FxSystem& system, const EffectDefRef& def, const FxPlacement& placement) {
  const Handle handle = spawn_now(system, def, placement);
  if (handle != 0) system.effects.back().loop_end_msec = kForever;
  return handle;
}

FxEffect* find_effect(FxSystem& system, Handle handle) {
  if (handle == 0) return nullptr;
  const auto found = std::ranges::find(system.effects, handle, &FxEffect::handle);
  return found == system.effects.end() ? nullptr : &*found;
}

void stop(FxSystem& system, Handle handle) {
  if (FxEffect* effect = find_effect(system, handle)) {
    effect->loop_end_msec = std::min(effect->loop_end_msec, system.now_msec);
  }
}

bool restart(FxSystem& system, Handle handle, std::int32_t time) {
  FxEffect* found = find_effect(system, handle);
  if (!found) return false;
  FxEffect effect = std::move(*found);
  if (found != &system.effects.back()) *found = std::move(system.effects.back());
  system.effects.pop_back();
  const bool forever = effect.loop_end_msec == kForever;
  start_effect(system, effect, time);
  if (forever) effect.loop_end_msec = kForever;
  system.effects.push_back(std::move(effect));
  return true;
}

bool find_slot(const FxSystem& system, Handle handle) { return system.live_handles.contains(handle); }

void update(FxSystem& system, std::int32_t now, FxWorld& world) {
  ORVIK_CHECK(system.advance != nullptr, "the effect system has no emission step");
  system.now_msec = now;
  std::vector<FxEffect> effects = std::exchange(system.effects, {});
  FxSystem::Scratch& s = system.scratch;
  s.requests.clear();
  s.names.clear();

  for (FxEffect& effect : effects) {
    system.advance(system, effect, now, world, s.requests);
    s.names.resize(s.requests.size(), effect.name);
  }

  for (int pass = 0; pass < kSpawnPasses && !s.requests.empty(); ++pass) {
    std::swap(s.requests, s.next_requests);
    std::swap(s.names, s.next_names);
    s.requests.clear();
    s.names.clear();
    for (std::size_t i = 0; i < s.next_requests.size(); ++i) {
      const FxSpawnRequest& request = s.next_requests[i];
      if (!request.def) continue;
      std::optional<FxEffect> made =
          create_effect(system, effects.size(), request.def, request.placement, request.start_msec);
      if (!made) continue;
      made->name = s.next_names[i];
      system.advance(system, *made, now, world, s.requests);
      s.names.resize(s.requests.size(), made->name);
      effects.push_back(std::move(*made));
    }
  }
  // What the fourth generation asked for is not started: chains of effects are bounded per frame.
  s.requests.clear();
  s.names.clear();
  s.next_requests.clear();
  s.next_names.clear();

  std::erase_if(effects, finished);
  std::uint64_t trails = 0, others = 0;
  for (FxEffect& effect : effects) {
    remove_dead(effect, s);
    // Whether each definition lays trail points, looked at once per effect rather than once per element.
    const auto& elems = *effect.def->elems;
    s.is_trail.resize(elems.size());
    bool lays_trails = false;
    for (std::size_t i = 0; i < elems.size(); ++i) {
      s.is_trail[i] = is_trail_def(elems[i]) ? 1 : 0;
      lays_trails = lays_trails || s.is_trail[i];
    }
    // Most effects lay none: every element of theirs counts as another without a look at it.
    if (!lays_trails) {
      others += effect.elements.size();
      continue;
    }
    for (const FxElem& e : effect.elements) {
      if (e.def_index < elems.size() && s.is_trail[e.def_index]) {
        ++trails;
      } else {
        ++others;
      }
    }
  }
  system.live_trails = trails;
  system.live_elements = others;

  system.live_handles.clear();
  for (const FxEffect& effect : effects) system.live_handles.insert(effect.handle);
  system.effects = std::move(effects);
}

}  // namespace fx
