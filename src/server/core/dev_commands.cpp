// The developer words: they put a running match into a chosen situation (a player moved, frames run, a
// kill, a shot at a trigger, a grenade, a bot firing, a perk or the radar switched, a helicopter followed,
// an objective set, a hardpoint handed out, a debug line drawn). They act through the game seam; every
// client or entity number is checked against its table first, so a typo never reaches past one.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "server/core/cvar.h"
#include "server/core/helpers.h"
#include "server/core/server.h"
#include "server/core/vocabulary.h"
#include "sim/skel/math.h"
#include "util/ascii.h"

namespace server {
namespace {

constexpr std::string_view kNotRunning = "Server is not running.";

// Means of death by number.
constexpr std::array<std::string_view, 16> kMeansOfDeath = {
    "MOD_UNKNOWN",    "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET", "MOD_GRENADE",      "MOD_GRENADE_SPLASH", "MOD_PROJECTILE",
    "MOD_PROJECTILE_SPLASH", "MOD_MELEE",  "MOD_HEAD_SHOT",    "MOD_CRUSH",        "MOD_TELEFRAG",       "MOD_FALLING",
    "MOD_SUICIDE",    "MOD_TRIGGER_HURT",  "MOD_EXPLOSIVE",    "MOD_IMPACT"};
// An index into kMeansOfDeath. The assert below ties the number to its name, so reordering the
// table stops the build instead of changing what devkill and devshoot report by default.
constexpr std::uint32_t kRifleBullet = 2;
static_assert(kMeansOfDeath[kRifleBullet] == "MOD_RIFLE_BULLET");

// The script behind devline. The parameter order of main must match the args array in run_devline,
// since the call passes values by position. The lifetime goes last to both draw calls.
constexpr std::string_view kDevlineSource =
    "main(start, end, text_at, frames)\n"
    "{\n"
    "\tline(start, end, (1, 1, 0), 1, 0, frames);\n"
    "\tprint3d(text_at, \"devline\", (1, 1, 1), 1, 0.25, frames);\n"
    "}\n";

// The match is exact, upper case included, and the result is the position in the table:
// "MOD_MELEE" gives 7. An unknown name gives nullopt, which devkill turns into an error.
std::optional<std::uint32_t> means_of_death(std::string_view name) {
  const auto it = std::ranges::find(kMeansOfDeath, name);
  if (it == kMeansOfDeath.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - kMeansOfDeath.begin());
}

// A number word as a slot: the value modulo 65,536.
std::uint16_t slot_number(std::string_view word) { return static_cast<std::uint16_t>(leading_integer(word) & 0xFFFF); }

// "human" or a slot number.
std::expected<std::uint16_t, std::string> human_or_number(const Server& server, std::string_view word,
                                                          std::string_view command) {
  // A number is returned without a range check, so a caller must pass the result through is_slot
  // before indexing the client table. The command name serves only to prefix the error text.
  if (word != "human") return slot_number(word);
  if (const auto slot = first_client_of_kind(server.level.clients, "human")) return *slot;
  return std::unexpected(fmt::format("{}: no human is connected", command));
}

// This tests the table bound only. A slot that passes may still hold no connected client.
bool is_slot(const Server& server, std::uint16_t slot) { return slot < server.level.clients.size(); }

// The span must hold at least three words; callers check the word count before cutting it. A word
// that is no number reads as 0, so "x 5 6" becomes (0, 5, 6).
Vec3 vec3_of(std::span<const std::string> words) {
  return {cvar::parse_float(words[0]), cvar::parse_float(words[1]), cvar::parse_float(words[2])};
}

// Where a client looks from and the directions it faces, taken together so that devline and
// devgrenade start from the same point.
struct EyeView {
  Vec3 eye{};
  sim::skel::Axes axes;
};

// The slot must already have passed is_slot, because the client table is indexed here without a
// check.
EyeView eye_view(const Server& server, std::uint16_t slot) {
  const GameClient& client = server.level.clients[slot];
  const auto& angles = client.ps.view_angles;
  return {server.game->view_origin(client.ps), sim::skel::angle_vectors({angles[0], angles[1], angles[2]})};
}

}  // namespace

namespace dev_command {

// The time is turned into whole frames: with 50 ms frames, "devrun 2" gives 2000 / 50 = 40. Only
// the leading integer counts, so "devrun 0.9" runs none, and a negative number is raised to 0.
CommandResult devrun(const CommandCall& c) {
  if (c.words.size() < 2) return "usage: devrun <seconds>";
  const auto seconds = static_cast<std::uint32_t>(std::clamp<std::int64_t>(leading_integer(c.words[1]), 0, UINT32_MAX));
  run_frames(c.server, seconds * 1000u / frame_step(c.server));
  return std::nullopt;
}

CommandResult devtele(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devtele <client|human|axis|allies> <x y z | name | near client dist>";
  Server& server = c.server;
  // Lowering the word lets "Human" or "ALLIES" select as well. The bot lookup below still gets the
  // word as typed, so its error repeats the user's spelling.
  const std::string word = util::to_lower(c.words[1]);
  // The word is first read as a number, and the selector branches then replace that value. Any
  // other word without leading digits stays 0 and so means slot 0.
  std::expected<std::uint16_t, std::string> slot = slot_number(word);
  if (word == "human") {
    slot = human_or_number(server, word, "devtele");
  } else if (word == "axis" || word == "allies") {
    const std::uint8_t team = word == "axis" ? GameClient::kTeamAxis : GameClient::kTeamAllies;
    slot = first_bot_on_team(server.level.clients, team, c.words[1], "devtele");
  }
  if (!slot) return slot.error();
  if (!is_slot(server, *slot)) return "devtele: no such client";
  // The word count picks the form. With three or four words the third names a trigger and a fourth
  // is ignored, so "devtele 2 x 1" goes to trigger x. From five words on, it is either "near" or
  // three coordinates.
  if (c.words.size() <= 4) return server.game->devtele_trigger(server, *slot, c.words[2]);
  if (util::iequals(c.words[2], "near")) {
    return server.game->devtele(server, *slot, slot_number(c.words[3]), cvar::parse_float(c.words[4]));
  }
  return server.game->teleport(server, *slot, vec3_of(c.words.subspan(2, 3)));
}

namespace {

// Draws through the map's script host by calling a small script program. The program is kept in
// the console state, so later calls skip compiling and only pass new arguments.
CommandResult run_devline(const CommandCall& c, const Vec3& start, const Vec3& end, const Vec3& text_at, std::int32_t frames) {
  Server& server = c.server;
  gsc::ScriptHost& host = server.game->script_host(server);
  DevlineCache& cache = c.state.devline;
  // The cache is filled only after compiling, finding main and loading have all succeeded. A
  // failure on the way leaves it empty, and the next devline tries again from the start.
  if (!cache.vm) {
    const gsc::ScriptSource source{"devline.gsc", kDevlineSource};
    auto program = gsc::compiler::compile(std::span(&source, 1), gsc::builtins::standard_names(), true);
    if (!program) return devline_error_text(program.error());
    const auto main = gsc::bytecode::find_function(*program, "devline", "main");
    if (!main) return "devline: the script has no main";
    auto vm = gsc::vm::load_program(std::move(*program), *server.clock);
    if (!vm) return devline_error_text(vm.error());
    // The function number belongs to this very program, so vm and main must be stored together.
    // Replacing one without the other would call into the wrong place.
    cache.vm.emplace(std::move(*vm));
    cache.main = *main;
  }
  const gsc::Value args[] = {gsc::Value::make_vector(start[0], start[1], start[2]),
                             gsc::Value::make_vector(end[0], end[1], end[2]),
                             gsc::Value::make_vector(text_at[0], text_at[1], text_at[2]), gsc::Value::make_int(frames)};
  // The result has two layers: an error if the call failed, and an empty value if the script
  // paused instead of finishing. A paused script counts as an error here, since nothing in this
  // command resumes it.
  auto result = gsc::vm::call_function(*cache.vm, host, cache.main, std::nullopt, args);
  if (!result) return fmt::format("devline: {}", result.error().text());
  if (!*result) return "devline: the script waited";
  return std::nullopt;
}

}  // namespace

CommandResult devline(const CommandCall& c) {
  Server& server = c.server;
  // The setting is tested before the word count, so with developer off even a bare "devline" names
  // the setting and not the usage.
  if (cvar::get_int(server.cvars, "developer") == 0) return "devline needs developer 1";
  if (c.words.size() == 1) return "usage: devline <client|human> [frames]";
  const auto slot = human_or_number(server, c.words[1], "devline");
  if (!slot) return slot.error();
  const auto frames = c.words.size() > 2
                          ? static_cast<std::int32_t>(std::clamp<std::int64_t>(leading_integer(c.words[2]), INT32_MIN, INT32_MAX))
                          : 400;
  // This has to come before eye_view, which indexes the client table with the slot.
  if (!is_slot(server, *slot)) return "devline: no such client";
  const EyeView view = eye_view(server, *slot);
  // The two ends of the line differ only in the first offset, -30 against 30, so they lie evenly
  // about the middle. The label takes 0 and 8 to stand apart from the line.
  const auto& [forward, right, up] = view.axes;
  return run_devline(c, point_ahead(view.eye, forward, right, up, -30.0f, 0.0f),
                     point_ahead(view.eye, forward, right, up, 30.0f, 0.0f),
                     point_ahead(view.eye, forward, right, up, 0.0f, 8.0f), frames);
}

// Collects the target slots first and then changes bit 0 of their perks. The word "bot" can give
// several slots; "human" or a number gives one.
CommandResult devperk(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devperk <client|human|bot> <0|1>";
  Server& server = c.server;
  const bool on = leading_integer(c.words[2]) != 0;
  std::vector<std::uint16_t> targets;
  if (c.words[1] == "bot") {
    for (std::size_t slot = 0; slot < server.level.clients.size(); ++slot) {
      const GameClient& client = server.level.clients[slot];
      // A slot must be both in game and a bot, so one that carries the bot flag in another
      // connection state is passed over.
      if (client.connection_state == GameClient::kInGame && client.bot) targets.push_back(static_cast<std::uint16_t>(slot));
    }
    if (targets.empty()) return "devperk: no such client";
  } else {
    const auto slot = human_or_number(server, c.words[1], "devperk");
    if (!slot) return slot.error();
    targets = single_client_list(*slot);
  }
  for (const std::uint16_t slot : targets) {
    // The check matters for a typed number, which nothing has bounded yet. Slots gathered by the
    // bot loop come from the table itself.
    if (!is_slot(server, slot)) return "devperk: no such client";
    std::uint32_t& perks = server.level.clients[slot].perks;
    // Only bit 0 changes and the other perks stay: 6 becomes 7 when switched on, and 7 goes back
    // to 6 when switched off.
    perks = on ? perks | 1u : perks & ~1u;
  }
  return std::nullopt;
}

CommandResult devheli(const CommandCall& c) {
  Server& server = c.server;
  // Any second word but "view", or none, asks for the status. The lines are joined as they come,
  // so they must bring their own line ends; with no helicopter nothing is printed.
  if (c.words.size() < 2 || c.words[1] != "view") {
    std::string text;
    for (const std::string& line : server.game->helicopter_status(server)) text += line;
    if (!text.empty()) print(server, text);
    return std::nullopt;
  }
  if (c.words.size() < 3) return "usage: devheli view <client|human> [distance]";
  const auto slot = human_or_number(server, c.words[2], "devheli");
  if (!slot) return slot.error();
  // A slot past the table ends the command quietly here, with the stored view unchanged, where
  // devradar and devgrenade would return an error.
  if (!is_slot(server, *slot)) return std::nullopt;
  const float distance = c.words.size() > 3 ? cvar::parse_float(c.words[3]) : 700.0f;
  // The view is stored before follow_helicopter runs, because that call is handed only the server
  // and no slot or distance.
  server.heli_view = {.mode = 1, .slot = *slot, .distance = distance};
  follow_helicopter(server);
  return std::nullopt;
}

// Victim and attacker are required; the rest defaults to 1000 damage, a rifle bullet and
// "ak47_mp". Both numbers wrap at 65,536 like other slot words, so victim 65537 is entity 1.
CommandResult devkill(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devkill <victim> <attacker> [damage] [mod] [weapon]";
  Server& server = c.server;
  DamageEvent event{.victim = slot_number(c.words[1]), .attacker = slot_number(c.words[2]), .amount = 1000,
                    .means_of_death = kRifleBullet};
  // The word is read as 64 bits and limited to the range of the event's field, so a huge amount
  // stays at the limit instead of wrapping to another sign.
  if (c.words.size() > 3) event.amount = static_cast<std::int32_t>(std::clamp<std::int64_t>(leading_integer(c.words[3]), INT32_MIN, INT32_MAX));
  if (c.words.size() > 4) {
    const auto means = means_of_death(c.words[4]);
    if (!means) return fmt::format("devkill: unknown means of death {}", c.words[4]);
    event.means_of_death = *means;
  }
  const std::string_view weapon = c.words.size() > 5 ? std::string_view(c.words[5]) : std::string_view("ak47_mp");
  // This comes after the words are read, so a bad means of death is reported even when no map is
  // running.
  if (!server.vm) return std::string(kNotRunning);
  // Numbers past the entity table name nothing to damage.
  if (event.victim >= server.level.entities.size() || event.attacker >= server.level.entities.size()) return std::nullopt;
  // An unknown weapon name does not stop the command; the damage goes through with weapon 0.
  event.weapon = server.game->weapon_index(server, weapon).value_or(0);
  server.game->damage(server, event);
  // Calls left pending by the damage run before the command returns, so the next console line
  // finds their effects. Running them earlier would miss what this kill adds.
  server.game->run_pending_calls(server);
  return std::nullopt;
}

CommandResult devradar(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devradar <client|human> <0|1>";
  const auto slot = human_or_number(c.server, c.words[1], "devradar");
  if (!slot) return slot.error();
  if (!is_slot(c.server, *slot)) return "devradar: no such client";
  // Any number but 0 switches the radar on, so "devradar human 7" does the same as 1.
  c.server.level.clients[*slot].has_radar = leading_integer(c.words[2]) != 0;
  return std::nullopt;
}

CommandResult devshoot(const CommandCall& c) {
  Server& server = c.server;
  if (cvar::get_int(server.cvars, "sv_cheats") == 0) return "devshoot needs sv_cheats 1";
  // The count must be exact: the command, the attacker and two points of three coordinates make 8
  // words.
  if (c.words.size() != 8) return "usage: devshoot <attacker> <x0 y0 z0> <x1 y1 z1>";
  if (!server.vm) return std::string(kNotRunning);
  // The attacker is limited, not wrapped as in slot_number: 70000 becomes 65535 here, while
  // slot_number would make it 4464.
  const auto attacker = static_cast<std::uint16_t>(std::clamp(cvar::parse_float(c.words[1]), 0.0f, 65535.0f));
  server.game->notify_damage_triggers(server, attacker, vec3_of(c.words.subspan(2, 3)), vec3_of(c.words.subspan(5, 3)), 100,
                                      kRifleBullet);
  server.game->run_pending_calls(server);
  return std::nullopt;
}

CommandResult devgrenade(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devgrenade <client|human> <weapon> [speed] [fuse_ms]";
  Server& server = c.server;
  const auto slot = human_or_number(server, c.words[1], "devgrenade");
  if (!slot) return slot.error();
  if (!is_slot(server, *slot)) return "devgrenade: no such client";
  const float speed = c.words.size() > 3 ? cvar::parse_float(c.words[3]) : 500.0f;
  const auto fuse = c.words.size() > 4
                        ? static_cast<std::int32_t>(std::clamp<std::int64_t>(leading_integer(c.words[4]), INT32_MIN, INT32_MAX))
                        : 3000;
  if (!server.vm) return std::string(kNotRunning);
  const std::uint32_t weapon = server.game->weapon_index(server, c.words[2]).value_or(0);
  const EyeView view = eye_view(server, *slot);
  const Vec3& forward = view.axes.forward;
  // The view direction scaled by the speed: facing along x at speed 100 gives 100 on x and nothing
  // on the other axes. A negative speed throws backwards.
  const Vec3 velocity = {forward[0] * speed, forward[1] * speed, forward[2] * speed};
  return server.game->launch_grenade(server, *slot, weapon, view.eye, velocity, fuse);
}

CommandResult devbotfire(const CommandCall& c) {
  Server& server = c.server;
  // The warning is printed before any check, so it appears even when the command is then refused.
  print(server, "WARNING: devbotfire development-only bot input override requested\n");
  if (cvar::get_int(server.cvars, "developer") == 0) return "devbotfire needs developer 1";
  if (c.words.size() < 4) return "usage: devbotfire <client|axis|allies> <weapon|frag> <ms>";
  const std::string word = util::to_lower(c.words[1]);
  std::expected<std::uint16_t, std::string> slot = slot_number(word);
  // "human" is no selector here. Like any other word without leading digits it reads as slot 0,
  // and the bot test below decides whether that slot may be used.
  if (word == "axis" || word == "allies") {
    const std::uint8_t team = word == "axis" ? GameClient::kTeamAxis : GameClient::kTeamAllies;
    slot = first_bot_on_team(server.level.clients, team, c.words[1], "devbotfire");
  }
  if (!slot) return slot.error();
  // The order matters: the bot flag may be read only once the slot is known to lie inside the
  // table.
  if (!is_slot(server, *slot) || !server.level.clients[*slot].bot) return "devbotfire: no such bot";
  BotInput input{.duration_ms = static_cast<std::int32_t>(std::clamp<std::int64_t>(leading_integer(c.words[3]), 0, INT32_MAX))};
  GameSeam& game = *server.game;
  if (util::iequals(c.words[2], "frag")) {
    // A game without this weapon skips the gift, yet the throw button is still set. The input's
    // weapon keeps its default in this branch.
    if (const auto frag = game.weapon_index(server, "frag_grenade_mp")) game.give_weapon(server, *slot, *frag, true);
    input.buttons = BotInput::kFragThrow;
  } else {
    const auto weapon = game.weapon_index(server, c.words[2]);
    if (!weapon) return fmt::format("devbotfire: unknown weapon {}", c.words[2]);
    // The weapon in hand changes only if the game reports that it was given. The input names the
    // weapon either way.
    if (game.give_weapon(server, *slot, *weapon, false)) server.level.clients[*slot].ps.weapon = *weapon;
    input.buttons = BotInput::kAttack;
    input.weapon = *weapon;
  }
  game.set_bot_input(server, *slot, input);
  return std::nullopt;
}

CommandResult devhardpoint(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devhardpoint <client|human|bot> <weapon>";
  Server& server = c.server;
  std::optional<std::uint16_t> slot;
  if (c.words[1] == "bot" || c.words[1] == "human") {
    // Both words are compared as typed, so "Bot" falls through to the number branch. An unmatched
    // kind and a number out of range leave slot empty and share one error.
    slot = first_client_of_kind(server.level.clients, c.words[1]);
  } else if (const std::uint16_t number = slot_number(c.words[1]); is_slot(server, number)) {
    slot = number;
  }
  if (!slot) return "devhardpoint: no such client is connected";
  // Without loaded scripts, or with scripts that lack this function, the command stops here. That
  // comes before the test for a running map, so a missing script is the error reported first.
  const auto function = server.scripts ? server.scripts->give_hardpoint_item : std::nullopt;
  if (!function) return "devhardpoint: no hardpoint script";
  if (!server.vm) return std::string(kNotRunning);
  server.game->queue_hardpoint_call(server, *function, *slot, c.words[2]);
  server.game->run_pending_calls(server);
  return std::nullopt;
}

CommandResult devobjective(const CommandCall& c) {
  if (c.words.size() < 3) return "usage: devobjective <index> <state> [x y z [icon]]";
  const std::int64_t index = leading_integer(c.words[1]);
  // A negative index must be refused before the conversion to unsigned below, which would
  // otherwise turn -1 into a huge slot number.
  if (index < 0) return std::string(negative_index_text());
  std::optional<Vec3> origin;
  std::optional<std::string_view> icon;
  // A position needs all three coordinates. With only one or two of them, origin stays empty and
  // the objective is set without a place. An icon can only follow a full position.
  if (c.words.size() >= 6) origin = vec3_of(c.words.subspan(3, 3));
  if (c.words.size() >= 7) icon = c.words[6];
  // An index too large for 32 bits stays at the limit: 5,000,000,000 becomes 4,294,967,295 and
  // does not wrap round to a low slot that may be in use.
  const auto slot = static_cast<std::uint32_t>(std::min<std::int64_t>(index, UINT32_MAX));
  return c.server.game->set_objective(c.server, slot, c.words[2], origin, icon);
}

}  // namespace dev_command
}  // namespace server
