// The client half of the audio self-test: the sound state's own movement, loop and turret sounds.
#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "client/sound/selftest.h"
#include "client/sound/sound.h"
#include "content/game_files.h"
#include "content/registry.h"
#include "content/zones.h"
#include "util/ascii.h"

namespace sound::selftest {
namespace {

// Both drivers store this id as the state's local entity. The other ids used here, 4 for the
// bystander and 5 for the looping entity, must stay different from it.
constexpr std::uint16_t kLocalEntity = 3;
// The expected alias is looked up under this code, while the round itself is sent as a TurretFire
// event, so the two must lead to the same sound.
constexpr std::uint8_t kTurretFireCode = 26;

// An empty list gives "[]". Names go in as they are, without escaping.
std::string quoted_names(std::span<const std::string> names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", names[i]);
  return out + "]";
}

// The static empty map keeps the returned reference valid when no engine is ready, so every count
// then reads as zero.
const std::map<std::string, std::uint64_t>& plays_of(SoundState& state) {
  static const std::map<std::string, std::uint64_t> kNone;
  const audio::AudioEngine* engine = ready_engine(state);
  return engine == nullptr ? kNone : engine->alias_plays;
}

// The name is lowered before the lookup, so it matches only lower-case keys. An alias missing from
// the map counts as zero plays.
std::uint64_t play_count(const std::map<std::string, std::uint64_t>& plays, std::string_view alias) {
  const auto it = plays.find(util::to_lower(alias));
  return it == plays.end() ? 0 : it->second;
}

// Sends a fixed series of events through one state and judges once at the end, from the engine's
// accumulated play counts. Each row of kExpected in judge_movement needs its event sent here, or
// its alias may never be counted.
void movement_checks(SoundState& state, std::vector<CheckPair>& results) {
  EntityEventContext context{.weapons = [](std::uint16_t) -> const WeaponSounds* { return nullptr; },
                             .held = nullptr,
                             .origin = {100, 16, 0},
                             .entity = kLocalEntity,
                             .local = true,
                             .quiet = false,
                             .night_vision = false};
  // An own event is played straight away with sequence 0 and leaves event_sequences alone. The
  // context is shared with `remote`, so each helper sets both flags on every call.
  const auto direct = [&](std::uint8_t code, std::uint8_t parameter, bool quiet = false) {
    context.local = true;
    context.quiet = quiet;
    play_entity_event(state, context, code, parameter, 0);
  };
  std::uint8_t sequence = 0;
  const auto remote = [&](std::uint8_t code, std::uint8_t parameter, bool quiet = false) {
    context.local = false;
    context.quiet = quiet;
    // The first remote event gets 1, so it differs from the 0 that own events use. Six remote
    // calls are made, far from the wrap of the 8-bit counter.
    sequence += 1;
    // As the snapshot path records a changed event sequence before it plays the event.
    state.event_sequences[kLocalEntity] = sequence;
    play_entity_event(state, context, code, parameter, sequence);
  };
  // Surface 5 gives codes 82 and 111, and surface 28 gives 105 and 134. The rows of kExpected name
  // only 82 and 111 from this loop.
  for (const std::uint8_t surface : {std::uint8_t{5}, std::uint8_t{28}}) {
    direct(static_cast<std::uint8_t>(77 + surface), 0);
    remote(static_cast<std::uint8_t>(77 + surface), 0);
    direct(static_cast<std::uint8_t>(106 + surface), 30);
  }
  remote(73, 5);
  remote(76, 5);
  remote(1, 0);
  remote(74, 5, true);
  direct(82, 0, true);

  // The dereference relies on movement_and_loop_checks having found the engine ready.
  const audio::AudioEngine& engine = *ready_engine(state);
  judge_movement(engine.bank, engine.alias_plays, results);
}

// Counts active voices exactly, so each step depends on the state the one before it left. When the
// bank has no fitting alias it returns without adding a result.
void loop_checks(SoundState& state, std::vector<CheckPair>& results) {
  audio::AudioEngine& engine = *ready_engine(state);
  std::vector<std::string> names;
  for (const auto& [name, list] : audio::bank::aliases(engine.bank)) names.push_back(name);
  // The bank keys by hash; name order makes the pick the same on every run.
  std::ranges::sort(names);
  const std::optional<std::string> alias = find_loop_alias(names, engine.bank);
  if (!alias) return;

  // The movement checks ran on this same engine, and any voice they left sounding would upset the
  // exact counts of 1 and 0 below.
  audio::engine::stop_all(engine);
  audio::engine::fade_to(engine, 1.0f, 0);
  std::ranges::fill(state.alias_names, std::string());
  // A state with no alias table would make the write to slot 0 run out of range.
  if (state.alias_names.empty()) state.alias_names.emplace_back();
  state.alias_names[0] = *alias;

  // An origin 10 units out lies well inside the 300 units that find_loop_alias demands, so
  // distance does not silence the loop.
  const LoopEntry entity{.entity = 5, .loop_index = 1, .origin = {10, 0, 0}};
  // Runs a step, then mixes and updates before reading the count, so the step has had its effect
  // by then. 960 frames in 20 ms corresponds to a rate of 48 kHz, which keeps the mixed audio and
  // the clock in step.
  const auto voices_after = [&](auto&& step) {
    step();
    (void)audio::engine::mix_offline(engine, 960);
    audio::engine::update(engine, std::chrono::milliseconds(20));
    return engine.stats->active.load();
  };
  // The same snapshot is given twice on purpose: a loop started again on the second pass would
  // count as 2 and fail the check.
  const std::uint32_t looping = voices_after([&] {
    update_entity_loops(state, std::span(&entity, 1));
    update_entity_loops(state, std::span(&entity, 1));
  });
  results.push_back({fmt::format("{} loops on its entity", *alias), looping == 1});
  // An empty span stands for a snapshot in which the entity is gone.
  results.push_back({"the loop ends with its entity", voices_after([&] { update_entity_loops(state, {}); }) == 0});
  (void)voices_after([&] { update_entity_loops(state, std::span(&entity, 1)); });
  // The loop was started again just above; without that, the count would be 0 already and the
  // command would prove nothing.
  results.push_back({"a restart ends the loop", voices_after([&] { submit_command(state, "stopsounds"); }) == 0});
  results.push_back({"the loop returns with the next snapshot",
                     voices_after([&] { update_entity_loops(state, std::span(&entity, 1)); }) == 1});
}

}  // namespace

std::string play_counts_text(const std::map<std::string, std::uint64_t>& plays) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, count] : plays) {
    out += fmt::format("{}\"{}\": {}", first ? "" : ", ", name, count);
    first = false;
  }
  return out + "}";
}

// Only failures are added. The first alias of a group that the bank has is the one that must have
// played, so a play of a later name does not help. With group ["x", "y"] and a bank holding only
// "y", a play of "y" passes; a bank holding neither fails with None.
void expect_played(const audio::SoundBank& bank, const std::map<std::string, std::uint64_t>& plays,
                   std::vector<CheckPair>& results, std::string_view label, const AliasChoice& groups) {
  for (const std::vector<std::string>& group : groups.lists) {
    const auto existing = std::ranges::find_if(group, [&](const std::string& name) { return audio::bank::has_alias(bank, name); });
    const bool found = existing != group.end();
    if (found && play_count(plays, *existing) > 0) continue;
    results.push_back({fmt::format("{}: expected {} of {}, played {}", label,
                                   found ? fmt::format("Some(\"{}\")", *existing) : std::string("None"),
                                   quoted_names(group), play_counts_text(plays)),
                       false});
  }
}

// The expected names come from footstep_alias rather than a fixed list. Counts are totals over the
// whole run, so when two rows resolve to the same alias, one play satisfies both.
void judge_movement(const audio::SoundBank& bank, const std::map<std::string, std::uint64_t>& plays,
                    std::vector<CheckPair>& results) {
  struct Expectation {
    std::string_view label;
    std::uint8_t code, parameter;
    bool local, quiet;
  };
  constexpr Expectation kExpected[] = {
      {"own concrete landing", 82, 0, true, false},   {"remote concrete landing", 82, 0, false, false},
      {"hard landing", 111, 30, true, false},         {"run step with gear rattle", 73, 5, false, false},
      {"jump", 76, 5, false, false},                  {"Silent Perk step", 74, 5, false, true},
      {"Silent Perk landing", 82, 0, true, true},
  };
  for (const Expectation& e : kExpected) {
    expect_played(bank, plays, results, e.label,
                  footstep_alias(e.code, e.parameter, e.local, e.quiet));
  }
  if (audio::bank::has_alias(bank, "movement_foliage") && play_count(plays, "movement_foliage") == 0) {
    results.push_back({"movement_foliage was not played", false});
  }
  // The key's presence is enough to fail here, whatever its count. A bank without the concrete
  // alias is not held to this rule.
  if (audio::bank::has_alias(bank, "land_plr_concrete") && plays.contains("land_plr_dirt")) {
    results.push_back({"a concrete landing played dirt", false});
  }
}

// Only the first variant of each name is examined, and a name without variants is skipped.
std::optional<std::string> find_loop_alias(std::span<const std::string> names, const audio::SoundBank& bank) {
  for (const std::string& name : names) {
    const auto variants = audio::bank::find_alias(bank, name);
    if (variants.empty()) continue;
    const audio::SoundAlias& first = *variants.front();
    // The bounds test must come before the indexing; a channel outside the table counts as not
    // positional.
    const bool positional = first.channel < bank.channels.size() && bank.channels[first.channel].spatial;
    // A secondary or chained alias could add voices of its own and spoil the exact counts in
    // loop_checks. The distance test is strict, so 300 itself is refused.
    if (first.looping && std::holds_alternative<audio::MemorySource>(first.source) && !first.secondary &&
        !first.chain && first.dist_max > 300 && positional) {
      return name;
    }
  }
  return std::nullopt;
}

// Null entries are skipped, because load_turret_weapon passes on its lookups unfiltered.
std::shared_ptr<const assets::zone::ZoneWeaponDef> find_turret_weapon(
    std::span<const std::shared_ptr<const assets::zone::ZoneWeaponDef>> definitions) {
  for (const auto& definition : definitions) {
    if (definition && definition->numbers.weapon_class == kTurretWeaponClass) return definition;
  }
  return nullptr;
}

// A table error becomes a single failed pair. The loop checks go second because they stop all
// voices and overwrite the state's alias names.
void movement_and_loop_checks(util::Result<audio::SoundBank> tables, std::vector<CheckPair>& results) {
  if (!tables) {
    results.push_back({fmt::format("movement sounds: {}", tables.error().text()), false});
    return;
  }
  SoundState state = new_offline_state(std::move(*tables));
  state.local_entity = kLocalEntity;
  // Both checks below dereference the engine without testing it, so this test is their
  // precondition.
  if (ready_engine(state) == nullptr) {
    results.push_back({"movement sound bank is not ready", false});
    return;
  }
  movement_checks(state, results);
  loop_checks(state, results);
}

// Each observer either adds its alias to the returned list, gunner first, or adds one failed pair.
// A table error is reported ahead of a weapon error, and either one ends the checks.
std::vector<std::string> turret_checks(util::Result<audio::SoundBank> tables,
                                       util::Result<std::shared_ptr<const assets::zone::ZoneWeaponDef>> turret,
                                       std::vector<CheckPair>& results) {
  if (!tables) {
    results.push_back({fmt::format("turret sounds: {}", tables.error().text()), false});
    return {};
  }
  if (!turret) {
    results.push_back({fmt::format("turret weapon: {}", turret.error().text()), false});
    return {};
  }
  SoundState state = new_offline_state(std::move(*tables));
  state.local_entity = kLocalEntity;
  const WeaponSounds sounds{.definition = *turret};
  // Answers with the same sounds for any weapon index, so the index in the event below does not
  // matter. The pointer refers to the local above, which must outlive the calls.
  const WeaponSoundLookup weapons = [&](std::uint16_t) -> const WeaponSounds* { return &sounds; };
  const EntityPositionLookup positions = [](std::uint16_t) -> std::optional<std::array<float, 3>> { return std::nullopt; };

  struct Observer {
    std::string_view name;
    std::uint16_t entity;
    bool local;
  };
  std::vector<std::string> passed;
  for (const Observer& observer : {Observer{"the gunner", kLocalEntity, true}, Observer{"a bystander", 4, false}}) {
    // The local flag takes part in the choice, so the gunner and the bystander may expect
    // different aliases.
    const std::optional<std::string> alias = weapon_alias_name(turret->get(), kTurretFireCode, observer.local);
    if (!alias) {
      const assets::zone::SharedText& name = (*turret)->refs.name;
      results.push_back({fmt::format("{} names no fire sound for {}",
                                     name ? fmt::format("Some(\"{}\")", *name) : std::string("None"), observer.name),
                         false});
      continue;
    }
    // Both observers share one engine and may resolve to the same alias, so the count is taken
    // before each shot. If the gunner already brought it to 1, the bystander's shot must bring it
    // to exactly 2.
    const std::uint64_t before = play_count(plays_of(state), *alias);
    const events::EntityEvent shot = events::TurretFire{
        .position = {40, 0, 60}, .index = observer.entity, .weapon = 1, .other = 80, .source_kind = 2};
    play_event_sounds(state, std::span(&shot, 1), weapons, positions);
    const audio::AudioEngine* engine = ready_engine(state);
    if (engine != nullptr && play_count(engine->alias_plays, *alias) == before + 1) {
      passed.push_back(*alias);
      continue;
    }
    results.push_back({fmt::format("a turret round should play {} once for {}, played {}", *alias, observer.name,
                                   engine ? fmt::format("Some({})", play_counts_text(engine->alias_plays))
                                          : std::string("None")),
                       false});
  }
  return passed;
}

// The first step that fails ends the load with its error. The returned shared pointer keeps the
// definition alive after the local registry is gone.
util::Result<std::shared_ptr<const assets::zone::ZoneWeaponDef>> load_turret_weapon(const std::filesystem::path& install) {
  auto files = content::open_game_files_default(install);
  if (!files) return util::fail(files.error().text());
  content::ContentRegistry registry = content::new_registry();
  if (auto loaded = content::load_base_zones(registry, *files); !loaded) return util::fail(loaded.error());
  if (auto loaded = content::load_map_zone(registry, *files, kTurretMap); !loaded) return util::fail(loaded.error());
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> definitions;
  for (const std::string& name : content::iter_weapon_names(registry)) {
    definitions.push_back(content::find_weapon(registry, name));
  }
  // The definitions stand in the order the registry lists the names, so the first turret in that
  // order is the one used.
  if (auto turret = find_turret_weapon(definitions)) return turret;
  return util::fail(fmt::format("{} has no turret weapon", kTurretMap));
}

}  // namespace sound::selftest
