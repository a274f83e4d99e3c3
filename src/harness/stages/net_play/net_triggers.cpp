/*
 * Checks three kinds of trigger volume by placing them around a bot and watching what the level
 * does. run builds a server and wraps it in an adapter, and check_triggers then works purely
 * through the Level interface: it waits for a playing bot, then tests the touch, hurt and damage
 * triggers in that order and returns at the first failure. All volumes sit at the bot position
 * captured at the start, and time passes only when the level is told to run.
 */
#include "harness/stages/net_play/net_triggers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "harness/stages/net/net_play.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/game.h"
#include "server/core/server.h"
#include "server/game/entity.h"
#include "server/game/trigger/trigger.h"
#include "util/decimal.h"

namespace harness::net_triggers {
namespace {

using namespace std::chrono_literals;

// Also the length of one hold, so the counts below amount to 200 ms in the trigger_once and one
// second in the trigger_hurt.
constexpr auto kBotPoll = 50ms;
constexpr int kOnceHolds = 4;
constexpr int kHurtHolds = 20;
constexpr auto kBeforeShot = 100ms;
constexpr auto kAfterShot = 200ms;
// Four times the half size of the volume, so the shot starts and ends 300 units outside it and has
// to cross it completely.
constexpr float kShotHalfLength = 400;

// Adapts a live server to the Level interface. It borrows the server, which must outlive it.
class ServerLevel final : public Level {
 public:
  explicit ServerLevel(server::Server& server) : server_(server) {}

  void run(std::chrono::milliseconds slice) override { server::run_for(server_, slice); }
  std::optional<Bot> playing_bot() override {
    for (const server::GameClient& client : server_.level.clients) {
      if (client.connection_state != server::GameClient::kInGame || client.bot == nullptr ||
          client.session_state != server::GameClient::kPlaying) {
        continue;
      }
      // The origin is copied, so it stays a fixed point for the later spawns and holds while the
      // bot itself moves on.
      return Bot{client.number, client.origin};
    }
    return std::nullopt;
  }
  std::expected<std::uint16_t, std::string> spawn(std::string_view classname, const sim::Vec3& origin,
                                                  std::int32_t spawnflags) override {
    return spawn_trigger(server_, classname, origin, spawnflags);
  }
  void hold(const Bot& bot) override {
    // The teleport comes before the run, so each slice starts at the stored point wherever the
    // previous one left the bot.
    server::game::teleport(server_, bot.slot, bot.origin);
    server::run_for(server_, kBotPoll);
  }
  std::int32_t health(std::uint16_t slot) override {
    const auto& entities = server_.level.entities;
    // The bounds test comes first because the slot may lie past the end of the list.
    return slot < entities.size() && entities[slot].in_use() ? entities[slot].health : 0;
  }
  bool gone(std::uint16_t entity) override {
    const auto& entities = server_.level.entities;
    return entity >= entities.size() || !entities[entity].in_use();
  }
  void free_soon(std::uint16_t entity) override {
    // A trigger that has already gone needs no mark, and the check also keeps the index below
    // within the list.
    if (gone(entity)) return;
    // A free time is this server's pending-free mark: the next entity pass frees it.
    server_.level.entities[entity].free_time = 0;
  }
  void enable_cheats() override { server::cvar::set(server_.cvars, "sv_cheats", "1"); }
  // An empty result means the line ran; a string is the error text.
  std::optional<std::string> exec(std::string_view line) override { return server::exec_text(server_, line); }
  std::vector<std::string> script_errors() override { return stages::script_error_texts(server_); }

 private:
  server::Server& server_;
};

}  // namespace

std::expected<std::uint16_t, std::string> spawn_trigger(server::Server& server, std::string_view classname,
                                                        const sim::Vec3& origin, std::int32_t spawnflags) {
  server::GameEntity e = server::game::new_entity(server::EntityKind::Trigger, classname);
  e.origin = origin;
  // The bounds are offsets from the origin, giving a cube of 200 units a side centred on the point
  // passed in.
  e.mins = {-kTriggerHalfSize, -kTriggerHalfSize, -kTriggerHalfSize};
  e.maxs = {kTriggerHalfSize, kTriggerHalfSize, kTriggerHalfSize};
  e.contents = classname == "trigger_once" ? kOnceContents : kTriggerContents;
  e.spawnflags = spawnflags;
  const bool damage_trigger = classname == "trigger_damage";
  if (classname == "trigger_hurt") e.damage = kHurtDamage;
  if (damage_trigger) {
    e.takes_damage = 1;
    e.health = kDamageTriggerHealth;
  }
  // The entity is moved away here; from now on the trigger is known by its number alone, and
  // everything still needed from the classname has been taken already.
  auto placed = server::game::spawn_entity(server.level, std::move(e));
  // A full entity list is the server's state, not a fault of the driver: the stage reports it.
  if (!placed) return std::unexpected(std::string("free entity"));
  // The trigger rules make a damage trigger one-shot from a wait of 0 or less; the flag word keeps its
  // other meanings (bit 1 turns pistol bullets away, which the rifle shot below is not).
  const bool one_shot = damage_trigger && (spawnflags & kOneShot) != 0;
  // A trigger_damage with flag 1 gets a wait of -1. Any other combination gets 0, including a
  // different classname carrying the same flag.
  server::trigger::init_spawned_trigger(server, *placed, one_shot, one_shot ? -1.0f : 0.0f, 0, 0);
  // Linking needs the game state, so a server without one leaves the trigger spawned but unlinked.
  if (server.game) server::game::link_entity(server.level, *server.game, *placed);
  return *placed;
}

StageReport check_triggers(Level& level, const platform::Clock& clock) {
  // The limit is measured on the given clock, not on level time. A substitute clock has to
  // advance, or the loop below never ends for a level that offers no bot.
  const auto deadline = clock.now() + kBotWait;
  std::optional<Bot> bot;
  while (!bot) {
    if (clock.now() >= deadline) return failed("no bot got a body");
    level.run(kBotPoll);
    bot = level.playing_bot();
  }

  // There is nothing to clean up after this check, since passing it means the trigger has freed
  // itself.
  auto once = level.spawn("trigger_once", bot->origin, 0);
  if (!once) return failed(std::move(once.error()));
  for (int i = 0; i < kOnceHolds; ++i) level.hold(*bot);
  if (!level.gone(*once)) return failed("a trigger_once was not freed after a bot stood in it");

  // Read before the trigger_hurt exists, so its damage can't already be in the starting value.
  const std::int32_t before = level.health(bot->slot);
  auto hurt = level.spawn("trigger_hurt", bot->origin, 0);
  if (!hurt) return failed(std::move(hurt.error()));
  std::int32_t lowest = before;
  for (int i = 0; i < kHurtHolds; ++i) {
    level.hold(*bot);
    // Keeping the minimum means that a later rise in health does not hide the loss: readings of
    // 100, 90, 100 leave 90 and pass.
    lowest = std::min(lowest, level.health(bot->slot));
  }
  // Marked before the verdict, so the volume is not left to hurt the bot during the next check.
  level.free_soon(*hurt);
  if (lowest >= before) return failed(fmt::format("standing in a trigger_hurt never cost health ({} -> {})", before, lowest));

  auto damage = level.spawn("trigger_damage", bot->origin, kOneShot);
  if (!damage) return failed(std::move(damage.error()));
  level.run(kBeforeShot);
  // Without this check, a trigger that disappeared by itself would look as if the bullet had set
  // it off.
  if (level.gone(*damage)) return failed("the trigger_damage volume vanished before it was shot");
  level.enable_cheats();
  const sim::Vec3& o = bot->origin;
  // The arguments are the shooter's slot, the start point and the end point, along the x axis
  // through the centre. With the bot at x = 1000 the shot runs from 600 to 1400, across a volume
  // from 900 to 1100.
  const std::string shot = fmt::format("devshoot {} {} {} {} {} {} {}", bot->slot, util::shortest_decimal(o[0] - kShotHalfLength),
                                       util::shortest_decimal(o[1]), util::shortest_decimal(o[2]),
                                       util::shortest_decimal(o[0] + kShotHalfLength), util::shortest_decimal(o[1]),
                                       util::shortest_decimal(o[2]));
  if (auto error = level.exec(shot)) return failed("devshoot: " + *error);
  level.run(kAfterShot);
  if (!level.gone(*damage)) return failed("a bullet through a one-shot trigger_damage did not set it off");

  StageReport report = StageReport::make("net-triggers", Status::Passed);
  report.notes.push_back(fmt::format("trigger_hurt cost {} health", before - lowest));
  // Script errors are looked at once the three checks have passed; the earlier returns carry just
  // their own reason.
  stages::fail_on_script_errors(report, level.script_errors());
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make("net-triggers", Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return failed(std::move(made.error()));
  // Owned here and declared before the adapter, so it is destroyed after the adapter that refers
  // to it.
  std::unique_ptr<server::Server> server = std::move(*made);
  // The order matters: the game type and limits are set before the map line, and the bots are
  // added once there is a map for them to join.
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0", "map mp_ruins", "bots 2"};
  if (auto error = stages::exec_lines(*server, kSetUp)) return failed(std::move(*error));
  ServerLevel level(*server);
  return check_triggers(level);
}

StageReport failed(std::string reason) { return StageReport::failed("net-triggers", std::move(reason)); }

}  // namespace harness::net_triggers
