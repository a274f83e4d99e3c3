/*
 * Each body here drives one check through the control session and returns the first error it
 * meets, so a step stops at the earliest thing that went wrong. The profile bodies work through
 * the console: one writes the stat, the other has it copied into a cvar and asks for that cvar
 * over the control channel. The match bodies add fixed time windows to the shared waits, then take
 * a capture or judge the map name.
 */
#include "harness/stages/client_match/client_menu_match_steps.h"

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_match/client_menu_match.h"

namespace harness::client_menu_match {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kScoreboardWindow = 240s;
constexpr auto kRotationWindow = 120s;

}  // namespace

util::Result<void> profile_dev_fixture(control::ControlSession& session) {
  if (auto typed = control::console_command(session, fmt::format("statset {} {}", kProfileStat, kProfileStatValue));
      !typed) {
    return typed;
  }
  return control::wait_frames(session, 1s);
}

util::Result<void> profile_stat_readback(control::ControlSession& session) {
  if (auto typed = control::console_command(session, fmt::format("statgetindvar {} harness_profile_stat", kProfileStat));
      !typed) {
    return typed;
  }
  const auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "harness_profile_stat"}});
  if (!reply) return std::unexpected(reply.error());
  const auto value = reply->find("value");
  // The reply must hold a JSON string: the number 77 fails too, and the failure text then shows 77
  // without quotes because dump() quotes only strings.
  if (value != reply->end() && value->is_string() && value->get_ref<const std::string&>() == kProfileStatValue) return {};
  return util::fail(fmt::format("profile stat {} read back as {}, not {}", kProfileStat,
                                value != reply->end() ? value->dump() : "null", kProfileStatValue));
}

util::Result<void> end_of_match_scoreboard_step(control::ControlSession& session) {
  if (auto shown = end_of_match_scoreboard(session, kScoreboardWindow); !shown) return shown;
  if (auto waited = control::wait_frames(session, 1s); !waited) return waited;
  if (auto shot = control::capture(session, "scoreboard"); !shot) return std::unexpected(shot.error());
  return {};
}

util::Result<std::string> map_rotation_step(control::ControlSession& session, std::uint64_t baseline,
                                            std::string_view first_map) {
  auto loaded = map_rotation(session, baseline, kRotationWindow);
  if (!loaded) return std::unexpected(loaded.error());
  const std::string& name = loaded->map;
  // A higher load count alone is not enough, since the same map can be loaded again: from mp_a, a
  // load into mp_a or xx_b fails and one into mp_b passes.
  if (name.size() < 3 || !name.starts_with("mp_") || name == first_map) {
    return util::fail(fmt::format("the server did not rotate to another map: {} -> {}", first_map, name));
  }
  return name;
}

}  // namespace harness::client_menu_match
