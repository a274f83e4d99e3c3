/*
 * Runs the bolted-effects script on a server built in memory. start compiles the script, finds its
 * entry functions, loads the VM, builds the server around it and spawns the first model. From then
 * on the caller drives everything: set_level_time opens a frame, run_mover steps one entity, call
 * enters the script, and the const methods read what came of it. The server, its VM and the script
 * host are shared by all of these, so start has to succeed before the rest is used.
 */
#include "client/listen/bolted/bolted_game.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "gsc/error_form.h"
#include "gsc/vm.h"
#include "net/game_state.h"
#include "server/core/game.h"
#include "server/core/no_game.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/game/mover/run.h"
#include "server/game/play/snapshot_records.h"
#include "server/net/snapshots.h"
#include "server/script/host.h"
#include "server/script/registry.h"
#include "sim/trajectory.h"

namespace listen {
namespace {

// 50 ms a frame is 20 frames a second.
constexpr std::int32_t kFrameMs = 50;

// The run's content, read in place: models, their tags and effects for the builtins; no files.
class ContentView final : public server::ContentSeam {
 public:
  explicit ContentView(const content::ContentRegistry& registry) : registry_(registry) {}
  std::optional<std::string> find_raw_file(const server::Server&, std::string_view) override { return std::nullopt; }
  std::expected<std::optional<std::string>, std::string> read_search_path(const server::Server&,
                                                                          std::string_view) override {
    // This is a success that holds no text, so a lookup counts as "not found" and not as a failed
    // read.
    return std::optional<std::string>();
  }
  std::shared_ptr<const assets::zone::XAnimParts> find_animation(const server::Server&, std::string_view) override {
    return nullptr;
  }
  const content::ContentRegistry* content_registry() const override { return &registry_; }

 private:
  const content::ContentRegistry& registry_;
};

// No world and no players: a freed entity's script object goes with it, so a later entity of its number is
// a new object to the script.
class BoltedRules final : public server::NoGameRules {
 public:
  void free_script_object(std::uint16_t number) override {
    // The pointer is null until start fills it in, and the VM is put in later still, so a free
    // before that does nothing.
    if (server && server->vm) gsc::vm::free_entity_object(*server->vm, number);
  }
  // Not owned: the server is given these rules, and this points back at it.
  server::Server* server = nullptr;
};

std::string compile_errors_text(const std::vector<gsc::CompileError>& errors) {
  std::vector<std::string> texts;
  for (const gsc::CompileError& e : errors) texts.push_back(e.text());
  return fmt::format("{}", fmt::join(texts, "; "));
}

class ServerBoltedGame final : public fx_selftest::BoltedGame {
 public:
  explicit ServerBoltedGame(const content::ContentRegistry& content) : content_(content) {}

  std::expected<std::uint16_t, std::string> start(std::string_view effect, std::string_view model,
                                                 const fx::Vec3& at) override {
    const std::array sources{gsc::ScriptSource{fx_selftest::kBoltedScriptPath, fx_selftest::kBoltedScript}};
    auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(), false);
    if (!program) return std::unexpected(compile_errors_text(program.error()));
    // entries_ runs parallel to kBoltedEntries: the id of entry i lands in slot i, and call relies
    // on that. A missing function stops the start with that entry's own text.
    for (std::size_t i = 0; i < std::size(fx_selftest::kBoltedEntries); ++i) {
      const fx_selftest::BoltedEntry& entry = fx_selftest::kBoltedEntries[i];
      const auto id = gsc::bytecode::find_function(*program, fx_selftest::kBoltedScriptFile, entry.name);
      if (!id) return std::unexpected(std::string(entry.missing_text));
      entries_[i] = *id;
    }
    // The bindings have to be resolved before the next line, which moves the program away.
    bindings_ = server::script::resolve_builtins(*program);
    auto vm = gsc::vm::load_program(std::move(*program));
    if (!vm) return std::unexpected(gsc::vm_error_form(vm.error()));

    server::ServerConfig config;
    auto rules = std::make_unique<BoltedRules>();
    // The plain pointer is taken before the rules move into the config, since the server they must
    // point at doesn't exist yet.
    BoltedRules* held = rules.get();
    config.game = std::move(rules);
    config.content = std::make_unique<ContentView>(content_);
    auto made = server::construct(std::move(config));
    if (!made) return std::unexpected(made.error());
    server_ = std::move(*made);
    held->server = server_.get();
    server_->level = server::game::new_game_state();
    server_->frame_length = kFrameMs;
    server_->level.frame_duration = kFrameMs;
    // The VM goes in before any entity is spawned or script called; call and run_mover dereference
    // it without a test.
    server_->vm.emplace(std::move(*vm));
    host_.emplace(*server_, state_, bindings_);

    // Only the failure matters here; the index isn't kept.
    const auto effect_index = server::netsv::precache(*server_, server::PrecacheKind::Effects, effect);
    if (!effect_index) return std::unexpected(effect_index.error());
    return spawn_script_model(model, at);
  }

  // Nothing returned means the script ran without error; a string is the error's text. An unknown
  // function name, or a call before start, is reported the same way.
  std::optional<std::string> call(std::string_view function, std::uint16_t entity) override {
    std::optional<std::uint32_t> id;
    for (std::size_t i = 0; i < std::size(fx_selftest::kBoltedEntries); ++i) {
      if (fx_selftest::kBoltedEntries[i].name == function) id = entries_[i];
    }
    if (!id || !server_) return fmt::format("no script function {}", function);
    // The script function gets the entity as its single argument and runs without a self object.
    const std::array args{server::game::entity_value(*server_->vm, entity)};
    auto called = gsc::vm::call_function(*server_->vm, *host_, *id, std::nullopt, args);
    if (!called) return gsc::vm_error_form(called.error());
    return std::nullopt;
  }

  // Before start there is no level object, and the answer is false.
  bool level_has_field(std::string_view name) const override {
    return server_ && server_->vm && gsc::value::get_field(*server_->vm->level, name).has_value();
  }

  std::int32_t level_time() const override { return server_ ? server_->level.level_time : 0; }
  // Each new time is a new game frame: the movers take one step a frame.
  void set_level_time(std::int32_t ms) override {
    // The server and its level each keep a clock, and the two must stay equal.
    server_->level_time = ms;
    server_->level.level_time = ms;
    server_->level.frame_duration = kFrameMs;
    // Counts up on every call, even when the time is unchanged, so calling twice with 100 makes
    // two frames.
    ++server_->level.frame_number;
  }

  void run_mover(std::uint16_t entity) override {
    server::game::GameContext ctx = server::script::game_context(*host_, *server_->vm);
    server::mover::run_mover(ctx, server::game::no_entity_run_hooks(), entity);
  }

  // A number past the table and a slot not in use both give nothing, so a freed entity has no
  // placement.
  std::optional<std::pair<fx::Vec3, fx::Vec3>> placement(std::uint16_t entity) const override {
    const auto& entities = server_->level.entities;
    if (entity >= entities.size() || !entities[entity].in_use()) return std::nullopt;
    const server::GameEntity& e = entities[entity];
    return std::pair{fx::Vec3{e.origin[0], e.origin[1], e.origin[2]}, fx::Vec3{e.angles[0], e.angles[1], e.angles[2]}};
  }

  std::expected<std::uint16_t, std::string> spawn_script_model(std::string_view model, const fx::Vec3& at) override {
    // The model is registered before the entity exists, so a refused model leaves no half-made
    // entity behind.
    const auto registered = server::netsv::precache(*server_, server::PrecacheKind::Models, model);
    if (!registered) return std::unexpected(registered.error());
    server::GameEntity e = server::game::new_entity(server::EntityKind::General, "script_model");
    e.model = std::string(model);
    e.origin = {at[0], at[1], at[2]};
    // The trajectory is made from the origin, so the origin must be set first. Both trajectories
    // are stationary: the model stays put until the script moves it.
    e.pos_motion.trajectory = sim::world::stationary_trajectory(e.origin);
    e.angle_motion.trajectory = sim::world::stationary_trajectory(e.angles);
    return server::game::spawn_entity(server_->level, std::move(e));
  }

  // Passing the game's rules lets BoltedRules drop the script object along with the entity.
  // Without that, a new entity of the same number would meet the old object.
  void free_entity(std::uint16_t entity) override { server::game::free_entity(server_->level, *server_->game, entity); }

  std::vector<net::EntityState> visible_entities() const override {
    // The world is null because this server has no map.
    return server::netsv::visible_entities(*server_, {.world = nullptr, .records = &records_});
  }

  std::vector<std::pair<std::size_t, std::string>> effect_tag_strings() const override {
    std::vector<std::pair<std::size_t, std::string>> strings;
    // Slots count from 1, so the first string read is at kEffectTagBase + 1 and the last at
    // kEffectTagBase + kEffectTagSlots. Empty slots are left out, and each string keeps its config
    // string index.
    for (std::size_t s = 1; s <= net::ui::kEffectTagSlots; ++s) {
      const auto index = static_cast<std::uint16_t>(net::ui::kEffectTagBase + s);
      const std::string_view text = server::netsv::config_string(*server_, index);
      if (!text.empty()) strings.emplace_back(index, std::string(text));
    }
    return strings;
  }

  // 0 stands for a model that was never precached.
  std::uint16_t model_index(std::string_view model) const override {
    return server_->ui.precache[static_cast<std::size_t>(server::PrecacheKind::Models)].find(model).value_or(0);
  }

 private:
  // Borrowed for the whole life of the game, also by the ContentView that start makes.
  const content::ContentRegistry& content_;
  std::array<std::uint32_t, std::size(fx_selftest::kBoltedEntries)> entries_{};
  // Destroyed from the bottom up: the host before what it reads, the server whose VM it serves last.
  std::unique_ptr<server::Server> server_;
  server::script::ScriptState state_;
  server::script::BuiltinBindings bindings_;
  std::optional<server::script::ScriptHostContext> host_;
  server::play::PlaySnapshotRecords records_;
};

}  // namespace

std::unique_ptr<fx_selftest::BoltedGame> new_bolted_game(const content::ContentRegistry& content) {
  return std::make_unique<ServerBoltedGame>(content);
}

// The function itself is the maker; nothing is built until the checks call it with their content.
fx_selftest::BoltedGameMaker bolted_game_maker() { return new_bolted_game; }

}  // namespace listen
