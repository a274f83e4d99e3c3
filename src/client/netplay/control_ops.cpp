/*
 * Answers the control channel's reads and carries out its operations on a Netplay. Reads go
 * through one dispatcher by section name and leave the Netplay as it is. Operations change its
 * state directly or queue work in it: a watch is checked, replayed over the held snapshots and
 * reported back, while shocks and subtitles are appended to lists. Models are handed out by
 * comparing the precached names with a set of indices already dealt with.
 */
#include "client/netplay/control_ops.h"

#include <limits>
#include <utility>
#include <variant>

#include "client/netplay/control/sections.h"
#include "client/netplay/state_reports.h"
#include "client/netplay/stats.h"
#include "net/server_command.h"
#include "net/view.h"

namespace netplay {
namespace {

using devctrl::Json;

// A member that is absent or null reads as none; anything else must be an unsigned integer up to `max`.
std::expected<std::optional<std::uint64_t>, std::monostate> optional_index(const Json& args, std::string_view key,
                                                                          std::uint64_t max) {
  // Two layers keep three outcomes apart: an error for a bad value, an empty optional for no
  // value, and the number itself. Callers must test the outer layer before they look into the
  // inner one.
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::nullopt;
  // The type is tested before the value is read, so -1, 1.5 and "7" fail without a conversion.
  // With a maximum of 65535, 65536 fails too.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > max) return std::unexpected(std::monostate{});
  return found->get<std::uint64_t>();
}

// Each pair becomes a two-element array, so a gap from 11 to 14 reads as [11, 14].
Json pairs(const auto& list) {
  Json out = Json::array();
  for (const auto& [a, b] : list) out.push_back(Json::array({a, b}));
  return out;
}

}  // namespace

Json events_report(const Netplay& netplay) {
  Json world = Json::object();
  for (const auto& [kind, count] : netplay.event_counts) world[kind] = count;
  Json own = Json::object();
  const auto& tally = netplay.play.event_tally;
  // Keys are the codes' decimal texts, so the object orders them as texts: "10" before "9".
  for (std::size_t code = 0; code < tally.size(); ++code) {
    // Codes that never occurred are left out, so an absent key means a count of 0.
    if (tally[code] > 0) own[std::to_string(code)] = tally[code];
  }
  return Json::object({{"world", std::move(world)}, {"own", std::move(own)}});
}

Json report_watch(const Netplay& netplay) {
  const auto& held = netplay.connection.view.watch;
  if (!held) return nullptr;
  const net::SnapshotWatch& w = *held;
  return Json::object({{"number", w.entity},
                       {"model", w.check_model ? Json(w.expected_model) : Json(nullptr)},
                       {"first", w.has_first ? Json(w.first) : Json(nullptr)},
                       {"last", w.has_last ? Json(w.last) : Json(nullptr)},
                       {"received", w.frames},
                       {"present", w.present},
                       {"matched", w.model_ok},
                       // Snapshot numbers skipped between counted ones; a snapshot without the entity is "absent".
                       {"missed", w.lost},
                       {"breaks", w.gap_count},
                       {"gaps", pairs(w.gaps)},
                       {"absent", w.absent},
                       {"wrong_model", pairs(w.model_changes)}});
}

// Null has two meanings here: an unknown name, or a known section with nothing to report, such as
// "sound" without a sound state.
Json query(const Netplay& netplay, std::string_view section) {
  if (section == "fx") return stats_fx(netplay);
  if (section == "report") return write_stats(netplay);
  if (section == "net") return report_net(netplay);
  if (section == "look") return netplay.look_state ? netplay.look_state->report() : Json(nullptr);
  if (section == "sound") return netplay.sound_state ? netplay.sound_state->report_stats() : Json(nullptr);
  if (section == "player") return report_player(netplay);
  if (section == "entities") return report_entities(netplay);
  if (section == "events") return events_report(netplay);
  if (section == "watch") return report_watch(netplay);
  if (section == "scoreboard") {
    return control::scoreboard_section(netplay.connection, game_state_of(netplay.connection));
  }
  return nullptr;
}

std::optional<LevelFade> level_fade_probe(const Netplay& netplay) {
  if (!netplay.sound_state) return std::nullopt;
  const std::optional<LevelFade> fade = netplay.sound_state->level_fade();
  // Flags 0 and 1 pass; a record with a higher flag is reported as no level fade.
  if (!fade || fade->flag > 1) return std::nullopt;
  return fade;
}

void reset_bob_max(Netplay& netplay) { netplay.play.view_stats.bob_max = 0; }

std::expected<Json, std::string> watch(Netplay& netplay, const Json& args) {
  // Anything but an object is treated as {}, which ends in the missing number's error. The
  // conditional makes a temporary, and binding it to the const reference keeps it alive to the end
  // of the function.
  const Json& given = args.is_object() ? args : Json::object();
  // Just a literal true clears, and it does so before the other members are checked. With false or
  // a non-boolean the call goes on as a start.
  if (const auto clear = given.find("clear"); clear != given.end() && clear->is_boolean() && clear->get<bool>()) {
    netplay.connection.view.watch.reset();
    return Json::object({{"cleared", true}});
  }
  const auto number = optional_index(given, "number", std::numeric_limits<std::uint16_t>::max());
  // The number is required, so a bad value and an absent one give the same error. For `model` and
  // `from` below, absence is allowed.
  if (!number || !*number) return std::unexpected(std::string(kWatchNeedsNumber));
  const auto model = optional_index(given, "model", std::numeric_limits<std::uint16_t>::max());
  if (!model) return std::unexpected(std::string(kWatchModel));
  const auto from = optional_index(given, "from", std::numeric_limits<std::uint32_t>::max());
  if (!from) return std::unexpected(std::string(kWatchFrom));

  // The new watch is built only once all arguments have passed, which is why an error leaves the
  // old one alone. The limits checked above also mean the narrowing casts lose nothing.
  net::SnapshotWatch fresh;
  fresh.entity = static_cast<std::uint16_t>(**number);
  if (*model) {
    fresh.check_model = true;
    fresh.expected_model = static_cast<std::uint16_t>(**model);
  }
  std::optional<std::uint32_t> replay_from;
  if (*from) replay_from = static_cast<std::uint32_t>(**from);
  // Without `from` no held frame is replayed, whereas 0 takes them all. With frames 10 to 14 held,
  // 13 replays two.
  net::view::replay_frames_since(netplay.connection.view, std::move(fresh), replay_from);
  return report_watch(netplay);
}

void set_fx_demo(Netplay& netplay, std::optional<std::string> name) {
  netplay.fx_demo_name = std::move(name);
  netplay.fx_demo_played.reset();
}

void shellshock(Netplay& netplay, std::int32_t ms) {
  netplay.server_commands.push_back(
      net::ui::encode_server_command(net::ui::command::ShellShock{.name = "default", .ms = ms}));
}

void show_subtitle(Netplay& netplay, std::string_view text, std::int32_t ms) {
  // The text is copied into a string of its own, so the caller's view need not outlive the call.
  netplay.subtitles.emplace_back(std::make_shared<const std::string>(text), ms);
}

std::vector<std::shared_ptr<const assets::zone::XModel>> take_new_models(Netplay& netplay) {
  std::vector<std::shared_ptr<const assets::zone::XModel>> models;
  const net::ui::GameState* state = game_state_of(netplay.connection);
  if (state == nullptr) return models;
  for (std::uint16_t index = 1; index < 512; ++index) {
    const std::string_view name = net::ui::model_name(*state, index);
    // The empty name is tested first, so an unnamed index stays unmarked and can be handed out
    // once the server names it. Marking goes by index, not by name: two indices with one name each
    // yield the model.
    if (name.empty() || !netplay.handed_out_models.insert(index).second) continue;
    if (auto model = content::find_xmodel(netplay.content_registry, name)) models.push_back(std::move(model));
  }
  return models;
}

}  // namespace netplay
