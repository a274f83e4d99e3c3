/*
 * Checks how a level's state is reset, how entity numbers are handed out, freed and reused, and
 * how a classname and model text shape an entity. Most cases build a LevelState through
 * level_with_clients, put entities into it with spawn_entity and then look at the state directly.
 * Calls that reach the world go to a RecordingGame, which keeps them as text in order, so a case
 * can check both which calls were made and their sequence. Time passes only when a case writes
 * level_time itself.
 */
#include "server/core/game.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using testing::RecordingGame;

// The entity belongs to no slot yet; it gets its number when it is passed to spawn_entity.
GameEntity entity(std::string_view classname = "script_origin") { return game::new_entity(EntityKind::General, classname); }

LevelState level_with_clients(std::uint64_t clients) {
  LevelState state = game::new_game_state();
  game::init_game(state, clients);
  return state;
}

TEST(LevelState, InitGameResetsForTheMap) {
  LevelState state = game::new_game_state();
  EXPECT_EQ(state.random_state, 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(state.print_channel, 0u);
  // These fields get values unlike the fresh ones, so the checks after init_game can tell a field
  // that was reset from one that was left alone.
  state.pending_map_change = "mp_x";
  state.team_scores = {1, 2, 3};
  state.queued_prints.push_back("kept\n");
  state.known_maps.push_back("mp_ruins");
  state.level_time = 5000;
  state.random_state = 7;
  ASSERT_TRUE(game::spawn_entity(state, entity()).has_value());

  game::init_game(state, 18);
  EXPECT_EQ(state.pending_map_change, std::nullopt);
  EXPECT_EQ(state.team_scores, (std::array<std::int32_t, 3>{0, 0, 0}));
  // The slot list is cut back to one free slot per client, so the entity spawned above is gone.
  EXPECT_EQ(state.entities.size(), 18u);
  EXPECT_TRUE(std::ranges::none_of(state.entities, [](const GameEntity& e) { return e.in_use(); }));
  ASSERT_EQ(state.clients.size(), 18u);
  EXPECT_EQ(state.clients[17].number, 17);
  EXPECT_EQ(state.clients[17].connection_state, GameClient::kFree);
  EXPECT_EQ(state.print_channel, kScriptPrintChannel);
  EXPECT_EQ(state.level_time, 0);
  // The high-water mark is 0 although 18 slots exist: client slots do not count towards it.
  EXPECT_EQ(state.entity_high_water, 0u);
  // What the map start keeps.
  EXPECT_THAT(state.queued_prints, ElementsAre("kept\n"));
  EXPECT_THAT(state.known_maps, ElementsAre("mp_ruins"));
  EXPECT_EQ(state.random_state, 7u);
}

// The first spawn takes 72 even with only 18 clients, and the slot list grows to reach it, which
// leaves numbers such as 50 as free slots in between. After 73 is taken the list holds 73 + 1 = 74
// slots. The serial counts spawns, so the second entity has serial 2.
TEST(EntitySlots, SpawnHandsOutNumbersFrom72) {
  LevelState state = level_with_clients(18);
  EXPECT_EQ(game::spawn_entity(state, entity()), 72);
  EXPECT_EQ(game::spawn_entity(state, entity()), 73);
  EXPECT_EQ(state.entities.size(), 74u);
  EXPECT_EQ(state.entities[73].spawn_serial, 2u);
  EXPECT_FALSE(state.entities[50].in_use());
}

// Entity 72 is freed at 1000. At 1499 it is 499 ms old and still held back, so the spawn takes the
// new number 74; at 1500 it is exactly 500 ms old and is handed out again. The limit itself
// therefore counts as old enough.
TEST(EntitySlots, FreedNumbersWaitHalfASecond) {
  struct Case {
    std::int32_t age_ms;
    std::uint16_t expected;
  };
  for (const Case c : {Case{499, 74}, Case{500, 72}, Case{2000, 72}}) {
    SCOPED_TRACE(c.age_ms);
    RecordingGame world;
    LevelState state = level_with_clients(18);
    ASSERT_EQ(game::spawn_entity(state, entity()), 72);
    ASSERT_EQ(game::spawn_entity(state, entity()), 73);
    state.level_time = 1000;
    game::free_entity(state, world, 72);
    state.level_time += c.age_ms;
    EXPECT_EQ(game::spawn_entity(state, entity()), c.expected);
  }
}

TEST(EntitySlots, BeyondTheLastNumberFreedOnesAreReusedAtAnyAge) {
  RecordingGame world;
  LevelState state = level_with_clients(18);
  // With the mark at 960 no new number is left, so a spawn can only succeed with a freed one. The
  // slot list is resized along with it to keep the two in step.
  state.entity_high_water = 960;
  state.entities.resize(960);
  state.entities[300] = entity();
  state.level_time = 100;
  game::free_entity(state, world, 300);
  // Number 300 has been free for just 1 ms, far below the usual wait, and is still reused.
  state.level_time = 101;
  EXPECT_EQ(game::spawn_entity(state, entity()), 300);

  // The one freed number is taken again, so this spawn fails although many of the resized slots
  // hold no entity: a slot is reused only after free_entity has recorded it. The caller gets the
  // error as a value, and the same text is logged once.
  const auto events = logging::capture_events([&] {
    const auto full = game::spawn_entity(state, entity());
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), "spawn_entity: no free entities");
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].target, "server::game");
  EXPECT_EQ(events[0].message, "spawn_entity: no free entities");
  EXPECT_EQ(events[0].field("limit"), "960");
  EXPECT_EQ(events[0].field("seen"), "1");
}

TEST(EntitySlots, FreeEntity) {
  RecordingGame world;
  LevelState state = level_with_clients(64);
  state.entities.resize(100);
  state.entities[50] = entity();
  state.entities[80] = entity();
  state.entities[80].is_turret = true;
  // Number 80 is listed twice to show that freeing removes each occurrence and keeps the order of
  // the rest.
  state.dropped_weapons = {80, 5, 80, 6};
  // Both attractors name entity 80, but only the one with tag 1 changes, to tag 2; the one with
  // tag 0 stays as it is.
  state.attractors[0] = {1, 80};
  state.attractors[1] = {0, 80};

  game::free_entity(state, world, 50);
  EXPECT_TRUE(state.freed_numbers.empty());  // the low numbers are never reused
  world.calls.clear();
  game::free_entity(state, world, 80);
  // The order matters here: the turret's user is released and the links are undone before the
  // script object goes.
  EXPECT_THAT(world.calls, ElementsAre("release_turret_user 80", "unlink_with_children 80", "unlink 80",
                                       "free_script_object 80"));
  EXPECT_THAT(state.dropped_weapons, ElementsAre(5, 6));
  EXPECT_EQ(state.attractors[0].tag, 2);
  EXPECT_EQ(state.attractors[1].tag, 0);
  ASSERT_EQ(state.freed_numbers.size(), 1u);
  EXPECT_EQ(state.freed_numbers.front().number, 80);

  // An already free slot: only the child unlinking and the dropped-weapon list.
  world.calls.clear();
  state.dropped_weapons = {80};
  game::free_entity(state, world, 80);
  EXPECT_THAT(world.calls, ElementsAre("unlink_with_children 80"));
  EXPECT_TRUE(state.dropped_weapons.empty());
  // A second free must not record the number again, or two later spawns could both be given 80.
  EXPECT_EQ(state.freed_numbers.size(), 1u);
  game::free_entity(state, world, 5000);  // out of range: nothing breaks
}

// A valid text is a star, at most one plus, and then nothing but digits whose value fits 16 bits.
// So 65535 passes, 70000 does not, and a missing star, a minus or a second plus gives no number.
TEST(EntitySlots, BrushModelNumbers) {
  struct Case {
    std::string_view model;
    std::optional<std::uint16_t> number;
  };
  const Case cases[] = {{"*+3", 3}, {"*3", 3}, {"*65535", 65535}, {"*70000", std::nullopt}, {"*-1", std::nullopt},
                        {"*a", std::nullopt}, {"*", std::nullopt}, {"*+", std::nullopt}, {"*-", std::nullopt},
                        {"3", std::nullopt}, {"*3x", std::nullopt}, {"*++3", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(game::brush_model_number(c.model), c.number);
  }
}

TEST(EntitySlots, SetBrushModelByClassname) {
  RecordingGame world;
  world.inline_models[3] = {{-1, -2, -3}, {1, 2, 3}, 0x1};
  LevelState state = level_with_clients(8);

  // Spawns an entity, shapes it and returns a copy of its slot. The copy matters because later
  // spawns can grow the slot list and would leave a reference dangling.
  auto shaped = [&](std::string_view classname, std::string_view model, TriggerShape shape, std::int32_t spawnflags = 0) {
    GameEntity e = entity(classname);
    e.model = std::string(model);
    e.spawnflags = spawnflags;
    const auto number = *game::spawn_entity(state, std::move(e));
    game::set_brush_model(state, world, number, shape);
    return state.entities[number];
  };

  const GameEntity disk = shaped("trigger_disk", "", {true, 100.0f, 0.0f});
  // A radius of 100 gives 164 on each side, 64 more than asked for, and the height is a fixed
  // 100000 both ways.
  EXPECT_EQ(disk.mins, (Vec3{-164, -164, -100000}));
  EXPECT_EQ(disk.maxs, (Vec3{164, 164, 100000}));
  EXPECT_EQ(disk.contents, 0x40000000u);

  const GameEntity brush = shaped("script_brushmodel", "*+3", {});
  EXPECT_EQ(brush.shape.tag, 1);
  EXPECT_EQ(brush.shape.model_index, 3);
  EXPECT_EQ(brush.mins, (Vec3{-1, -2, -3}));
  EXPECT_EQ(brush.contents, 0x1u);
  EXPECT_NE(brush.flags & GameEntity::kLinkable, 0u);

  // A bad model text or an unknown inline model gives no brush model; the classname still applies.
  for (const std::string_view model : {"*70000", "*-1", "*a", "*", "*9"}) {
    // The text *9 is well formed, but the world above has an inline model only for 3, so it ends
    // like the unreadable ones.
    SCOPED_TRACE(model);
    const GameEntity use = shaped("trigger_use", model, {});
    EXPECT_EQ(use.shape.tag, 0);
    EXPECT_EQ(use.contents, 0x200000u);
    EXPECT_EQ(use.cursor_hint, 1u);
  }
  EXPECT_EQ(shaped("trigger_multiple", "", {}, 8).contents, 0u);
  // The spawnflags land in the contents from bit 18 up: 7 << 18 is 0x1C0000, which makes
  // 0x401C0000 in all.
  EXPECT_EQ(shaped("trigger_once", "", {}, 7).contents, 0x40000000u | (7u << 18));
  const GameEntity damage = shaped("trigger_damage", "", {});
  EXPECT_EQ(damage.contents, 0x405C0008u);
  EXPECT_EQ(damage.health, 32000);
  EXPECT_EQ(damage.takes_damage, 1);
  const GameEntity radius = shaped("trigger_radius", "", {true, 50.0f, 20.0f});
  // Unlike the disk, this box uses the radius unchanged and stands on the origin, reaching from 0
  // up to the height of 20.
  EXPECT_EQ(radius.mins, (Vec3{-50, -50, 0}));
  EXPECT_EQ(radius.maxs, (Vec3{50, 50, 20}));
  EXPECT_EQ(shaped("script_model", "", {}).contents, 0x2080u);
  EXPECT_EQ(shaped("Trigger_Hurt", "", {}).contents, 0u);  // classnames are case-sensitive

  // Every shaped entity is relinked with what it now holds.
  const auto linked = world.linked.at(static_cast<std::uint16_t>(state.entity_high_water - 1));
  EXPECT_EQ(linked.owner, kNoEntity);

  GameEntity item = game::new_entity(EntityKind::Item, "weapon_x");
  const auto item_number = *game::spawn_entity(state, std::move(item));
  world.calls.clear();
  // An item is set up by its own call before it is linked, and no other world call is made.
  game::set_brush_model(state, world, item_number, {});
  EXPECT_THAT(world.calls, ElementsAre(fmt::format("setup_item {}", item_number), fmt::format("link {}", item_number)));

  // Without a world nothing changes.
  world.world = false;
  world.calls.clear();
  GameEntity lone = entity("trigger_use");
  const auto lone_number = *game::spawn_entity(state, std::move(lone));
  game::set_brush_model(state, world, lone_number, {});
  // With a world, this classname would have given contents 0x200000, as checked above.
  EXPECT_EQ(state.entities[lone_number].contents, 0u);
  EXPECT_TRUE(world.calls.empty());
}

TEST(EntitySlots, EntityValueIsTheScriptObject) {
  gsc::Vm vm;
  const gsc::Value first = game::entity_value(vm, 80);
  const gsc::Value again = game::entity_value(vm, 80);
  EXPECT_EQ(first.kind(), gsc::ValueKind::Object);
  // Addresses are compared, not values, since scripts depend on one entity number always giving
  // the same object.
  EXPECT_EQ(&first.object(), &again.object());  // made on first use, the same object after
  EXPECT_NE(&game::entity_value(vm, 81).object(), &first.object());
}

// The whole name has to match apart from case, so neither a shorter nor a longer name counts, and
// an empty list knows no map.
TEST(Votes, KnownMapsIgnoreCase) {
  LevelState state = game::new_game_state();
  EXPECT_FALSE(vote::is_known_map(state, "mp_ruins"));
  state.known_maps = {"mp_ruins", "mp_docks"};
  EXPECT_TRUE(vote::is_known_map(state, "MP_Ruins"));
  EXPECT_FALSE(vote::is_known_map(state, "mp_ruin"));
  EXPECT_FALSE(vote::is_known_map(state, "mp_ruins2"));
}

}  // namespace
}  // namespace server
