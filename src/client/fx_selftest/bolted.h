// The effects self-test's last group: effects bolted to a named tag of an entity's model must follow it.
// Three phases on the calling thread: two bare missiles fed straight to the client effects; a script model
// on which a small embedded script, run by the real server game, plays an effect and moves it; and the reuse
// of freed entity numbers with a plane's recorded flight replayed twice as kill-cam views. No network: the
// game and the client's effect state live side by side, and each frame's snapshot is built from the game's
// visible entities. The server side comes through BoltedGame, which the program fills in (this module
// reaches no server code). Client only.
//
//   auto game = make_game(library.registry);   // the program's BoltedGameMaker
//   if (auto failure = fx_selftest::check_bolted(library, world, entity_world, blast, metrics, *game))
//     failures.push_back(*failure);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/zone/gfx_world.h"
#include "content/registry.h"
#include "fx/vec.h"
#include "logging/capture.h"
#include "net/entity_state.h"
#include "sim/world.h"

namespace events {
struct EventState;
}  // namespace events
namespace models {
struct ModelLibrary;
struct PosedModel;
}  // namespace models

namespace fx_selftest {

// The script the game runs, one line; its functions live in file "bolted".
inline constexpr std::string_view kBoltedScriptPath = "bolted.gsc";
inline constexpr std::string_view kBoltedScriptFile = "bolted";
inline constexpr std::string_view kBoltedScript =
    "main(ent) { playfxontag(1, ent, \"tag_origin\"); } move(ent) { ent moveto(ent.origin + (32, 0, 0), 0.1); } "
    "missing(ent) { playfxontag(1, ent, \"unknown_tag\"); level.survived = true; } plane(ent) { playfxontag(1, ent, "
    "\"tag_engine_right\"); playfxontag(1, ent, \"tag_engine_left\"); playfxontag(1, ent, \"tag_right_wingtip\"); "
    "playfxontag(1, ent, \"tag_left_wingtip\"); }";
inline constexpr std::string_view kPlaneModel = "vehicle_mig29_desert";
inline constexpr std::string_view kPreferredMissile = "c4_mp";

// The entries of the script, in the order they are looked up, with the text a missing one fails with.
struct BoltedEntry {
  std::string_view name;
  std::string_view missing_text;
};
inline constexpr BoltedEntry kBoltedEntries[] = {
    {"main", "missing main entry"},
    {"move", "missing move entry"},
    {"missing", "missing missing-tag entry"},
    {"plane", "missing plane entry"},
};

// The server game of the sub-run: a game state over the run's content with the script loaded, its entity
// table, movers and visible entities. Level times are milliseconds; the game's frames are 50 ms long.
class BoltedGame {
 public:
  virtual ~BoltedGame() = default;
  // Compiles the script and looks up its entries, binds its builtins and loads it, makes the game state,
  // puts `effect` first in its effect list (index 1), registers `model` and spawns a "script_model" of it at
  // `at`: that entity's number, or the text of the step that failed.
  virtual std::expected<std::uint16_t, std::string> start(std::string_view effect, std::string_view model,
                                                         const fx::Vec3& at) = 0;
  // Runs one function of the script to its end with the entity as its single argument, the level as self:
  // none, or the rendered script error.
  virtual std::optional<std::string> call(std::string_view function, std::uint16_t entity) = 0;
  // Whether the script's level object has the field.
  virtual bool level_has_field(std::string_view name) const = 0;
  virtual std::int32_t level_time() const = 0;
  virtual void set_level_time(std::int32_t ms) = 0;
  // One game frame of the entity's scripted motion.
  virtual void run_mover(std::uint16_t entity) = 0;
  // The entity's origin and angles; none when the number lies beyond the table or its slot is free.
  virtual std::optional<std::pair<fx::Vec3, fx::Vec3>> placement(std::uint16_t entity) const = 0;
  // Registers the model, then spawns a "script_model" of it at the point.
  virtual std::expected<std::uint16_t, std::string> spawn_script_model(std::string_view model, const fx::Vec3& at) = 0;
  virtual void free_entity(std::uint16_t entity) = 0;
  // What the game would send a client this frame.
  virtual std::vector<net::EntityState> visible_entities() const = 0;
  // The effect-tag config strings (index, text) for the client's event decoding.
  virtual std::vector<std::pair<std::size_t, std::string>> effect_tag_strings() const = 0;
  // The model's index in the game's model list; 0 when it is not registered.
  virtual std::uint16_t model_index(std::string_view model) const = 0;
};

// Makes the game over the run's content; the program fills it in.
using BoltedGameMaker = std::function<std::unique_ptr<BoltedGame>(const content::ContentRegistry& content)>;

// The fixture choices, each the first that qualifies, or the failure text.
std::expected<std::string, std::string> bolted_effect(const content::ContentRegistry& content);
struct MissileChoice {
  std::string weapon;
  std::string model;  // its projectile model
  std::string tag;    // the model's first tag
};
std::expected<MissileChoice, std::string> bolted_missile(const content::ContentRegistry& content);

// What the missile phase logged while it serviced its bolts: the never-drawn reports of the missile that is
// never drawn, counted only when exactly one bolt went unplaced, and every other warning or error as
// "LEVEL message".
struct MissileWarnings {
  std::uint64_t unposed = 0;
  std::vector<std::string> others;
};
MissileWarnings sort_missile_warnings(std::span<const logging::CapturedEvent> captured, std::uint64_t unplaced);

// What the phases play over: the run's models and worlds, the explosion point where every entity stands and
// the view looks from, and the fixture model with its posed form and the plane's.
struct BoltedScene {
  models::ModelLibrary& library;
  std::shared_ptr<const assets::zone::GfxWorld> world;
  const sim::world::World& entity_world;
  fx::Vec3 blast{};
  std::string model;
  std::shared_ptr<const models::PosedModel> posed_model;
  std::shared_ptr<const models::PosedModel> posed_plane;
};

// The last phase, once the script model `script_model` has carried its effect: the script model is freed and
// a plane spawned in the same frame, the plane freed, two script models spawned (the second must take the
// plane's number), and the plane's recorded flight replayed as two kill-cam windows over the new model.
// `events` is the client's event decoding the earlier phase used.
std::optional<std::string> check_bolted_reuse(BoltedGame& game, const BoltedScene& scene, std::uint16_t script_model,
                                              events::EventState& events, nlohmann::json& metrics);

// The sub-run: metrics go into `metrics`; none when it passed, else its one failure text.
std::optional<std::string> check_bolted(models::ModelLibrary& library,
                                        std::shared_ptr<const assets::zone::GfxWorld> world,
                                        const sim::world::World& entity_world, const fx::Vec3& blast,
                                        nlohmann::json& metrics, BoltedGame& game);

}  // namespace fx_selftest
