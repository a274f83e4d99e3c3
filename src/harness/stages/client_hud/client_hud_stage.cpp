/*
 * Runs a fixed sequence of HUD checks against one launched client and turns the result into a
 * stage report. `stage` launches the client, and `run_chain` walks the rows of `chain_rows` over
 * one shared `Chain` until the first error. The run record is then written and the client quit
 * whether or not the chain passed, so `settle` has an outcome to judge either way. The HUD's
 * counters are judged only when both the chain and the record succeeded. The look driver is shared
 * state: rows turn the view through it, and the closing mouse rule reads what it counted.
 */
#include "harness/stages/client_hud/client_hud_stage.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/json_member.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_compass.h"
#include "harness/stages/client_hud/client_hud_crosshair.h"
#include "harness/stages/client_hud/client_hud_minimap.h"
#include "harness/stages/client_hud/client_hud_night.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/client_hud/client_hud_steps.h"
#include "harness/stages/client_hud/client_hud_sync.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"

namespace harness::client_hud {

using client_session::with_bots_idle;

namespace {

using namespace std::chrono_literals;
using control::Json;
using control::member;

constexpr float kLookRoundDegrees = 90;

// Drops the value and keeps the error, so that a step answering with something fits the
// `Result<void>` a row's runner must return.
template <class T>
util::Result<void> done(util::Result<T> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

util::Result<Json> cvars(control::ControlSession& session) { return control::request(session, Json{{"cmd", "cvars"}}); }

// A value `whole_count` gives nothing for reads as 0. Such a counter therefore fails the rules
// that ask for something to have happened, and passes the one that forbids stray tints.
bool count_above_zero(const Json* value) { return whole_count(value).value_or(0) > 0; }

// A null pointer or a value that is not an array sums to 0; [3, 0, 2] sums to 5.
std::uint64_t sum_of_counts(const Json* list) {
  std::uint64_t sum = 0;
  if (list == nullptr || !list->is_array()) return sum;
  for (const Json& entry : *list) sum += count_or_zero(&entry);
  return sum;
}

// Entries that are not strings are skipped, so the result can be shorter than the list; a null
// pointer or a value that is not an array gives no texts.
std::vector<std::string> texts_of(const Json* list) {
  std::vector<std::string> texts;
  if (list == nullptr || !list->is_array()) return texts;
  for (const Json& entry : *list) {
    if (entry.is_string()) texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// Compares whole entries, unlike the killcam prompt rule, which searches inside each text.
bool holds_text(const Json* list, std::string_view text) {
  for (const std::string& entry : texts_of(list)) {
    if (entry == text) return true;
  }
  return false;
}

}  // namespace

// The order carries state: "spawn" sets the clock that "class change message" reads, and "key
// fallback aim and fire" leaves the look mode that "mouse input ready" settles. `run_chain` also
// finds two rows by their exact names to take its cvar snapshots, so renaming either of them there
// or here alone drops a snapshot without an error. The lambdas capture nothing of their own; what
// they work on comes in through the `Chain`.
std::vector<ChainRow> chain_rows() {
  return {
      {"team menu", [](Chain& c) { return step::team_menu(c.session); }},
      {"class menu", [](Chain& c) { return done(step::class_menu(c.session)); }},
      {"spawn",
       [](Chain& c) -> util::Result<void> {
         auto clock = step::spawn(c.session);
         if (!clock) return std::unexpected(std::move(clock.error()));
         c.spawned_at = *clock;
         // The pause belongs to the row, so an error while waiting ends the chain just as a failed
         // spawn does.
         return control::wait_frames(c.session, 3s);
       }},
      {"voice talking ownerdraw", [](Chain& c) { return step::voice_talking_ownerdraw(c.session); }},
      {"received voice talker ownerdraws",
       [](Chain& c) {
         // The server relays no voice between the living and the dead: a bot that shoots the player or the
         // speaker mid-check silences the talker.
         return control::check_step(c.session, "received voice talker ownerdraws", [&] {
           // The idling sits inside `check_step`, so what `with_bots_idle` answers, its errors
           // included, is the result the step sees.
           return with_bots_idle(c.session, [&] {
             return received_voice_talker_ownerdraws(c.session, c.install, c.notes, c.speaker);
           });
         });
       }},
      {"record level ownerdraw", [](Chain& c) { return step::record_level_ownerdraw(c.session, c.notes); }},
      {"stock server dvar registrations", [](Chain& c) { return step::stock_server_dvar_registrations(c.session); }},
      {"minimap objectives",
       [](Chain& c) {
         // A player shot dead respawns away from the spot the objectives were placed round.
         return control::check_step(c.session, "minimap objectives", [&] {
           return with_bots_idle(c.session, [&] { return minimap_objectives(c.session, c.notes); });
         });
       }},
      {"synchronous client simulation",
       [](Chain& c) {
         // A death mid-step restarts the player's commands, whose frames the check follows.
         return control::check_step(c.session, "synchronous client simulation", [&] {
           return with_bots_idle(c.session, [&] { return synchronous_client_simulation(c.session, c.notes); });
         });
       }},
      // The script tells a dead player nothing of his new class: he just spawns with it.
      {"class change message",
       [](Chain& c) {
         // `spawned_at` holds 0 until the "spawn" row has run, so this row has to stay after it.
         return with_bots_idle(c.session, [&] { return step::class_change_message(c.session, c.spawned_at); });
       }},
      {"crosshair weapon states",
       [](Chain& c) {
         return control::check_step(c.session, "crosshair weapon states", [&] {
           return with_bots_idle(c.session, [&]() -> util::Result<void> {
             // This check answers with a remark for the report instead of nothing; it joins the
             // notes only when the check passed.
             auto remark = crosshair_weapon_states(c.session);
             if (!remark) return std::unexpected(std::move(remark.error()));
             c.notes.push_back(std::move(*remark));
             return {};
           });
         });
       }},
      {"compass firing pings",
       [](Chain& c) {
         return control::check_step(c.session, "compass firing pings", [&]() -> util::Result<void> {
           // The bots are not idled in this row, so the player can be shot during it. He is turned
           // out of their line first, and the row ends by waiting for him to be alive again.
           if (auto faced = face_out_of_the_bots_line(c.session, c.look); !faced) {
             return std::unexpected(std::move(faced.error()));
           }
           auto remark = compass_firing_pings(c.session);
           if (!remark) return std::unexpected(std::move(remark.error()));
           c.notes.push_back(std::move(*remark));
           // Up to 60 s for a living player and an empty list of open menus, so that the next row
           // does not start on a dead player or behind a menu. The answer itself is not needed,
           // hence `done`.
           return done(control::expect_within(c.session, Json{{"player.alive", true}, {"menu.open", Json{{"len", 0}}}},
                                              60s, "the player was not alive again after the compass checks"));
         });
       }},
      {"key fallback aim and fire",
       [](Chain& c) {
         return control::check_step(c.session, "key fallback aim and fire", [&] {
           return with_bots_idle(c.session, [&] { return key_fallback_aim_and_fire(c.look, c.session); });
         });
       }},
      {"mouse input ready",
       [](Chain& c) -> util::Result<void> {
         if (auto ready = step::mouse_input_ready(c.session); !ready) return std::unexpected(std::move(ready.error()));
         // The key-only check left the look mode untried; the look round finds it out again, with the bots
         // still (a shot player's view does not turn), and ends where the player faced.
         return with_bots_idle(c.session, [&] { return look_round(c.session, c.look); });
       }},
      {"chat", [](Chain& c) { return done(step::chat(c.session)); }},
      {"team-only incoming chat", [](Chain& c) { return step::team_only_incoming_chat(c.session); }},
      {"voice capture", [](Chain& c) { return step::voice_capture(c.session, c.notes); }},
      {"callvote", [](Chain& c) { return done(step::callvote(c.session)); }},
      {"bots usage", [](Chain& c) { return done(step::bots_usage(c.session)); }},
      {"bots 12", [](Chain& c) { return done(step::bots_12(c.session)); }},
      {"field of view", [](Chain& c) { return step::field_of_view(c.session); }},
      {"vision sets", [](Chain& c) { return step::vision_sets(c.session); }},
      {"night vision",
       [](Chain& c) {
         return control::check_step(c.session, "night vision",
                                    [&] { return night_vision(c.session, c.notes, "night vision", c.look); });
       }},
      {"shock ends at spawn",
       [](Chain& c) {
         return control::check_step(c.session, "shock ends at spawn", [&] {
           return shock_ends_at_spawn(c.session, c.notes, "shock ends at spawn", c.look);
         });
       }},
      {"throw", [](Chain& c) { return step::throw_grenade(c.session); }},
      // A bot's kill while Tab is held ends the frames counted with the board up and, in the killer's view that
      // follows, shows another player's weapon where the wheel's must stand unchanged.
      {"scoreboard",
       [](Chain& c) { return with_bots_idle(c.session, [&] { return step::scoreboard(c.session); }); }},
      {"scoreboard centre", [](Chain& c) { return step::scoreboard_centre(c.session); }},
      {"feed", [](Chain& c) { return step::feed(c.session, c.look); }},
      {"killcam", [](Chain& c) { return step::killcam(c.session); }},
      {"respawn", [](Chain& c) { return step::respawn(c.session); }},
      {"fire", [](Chain& c) { return step::fire(c.session, c.look); }},
  };
}

// Walks the later reply only, so a key that was in the earlier one and is gone from the later is
// not named. With {"a": "1", "b": "2"} before and {"a": "1", "b": "3", "c": "0"} after, the names
// are "b" and "c". If either side is not an object there is nothing to compare and the list is
// empty.
std::vector<std::string> changed_cvars(const Json& before, const Json& after) {
  std::vector<std::string> names;
  if (!before.is_object() || !after.is_object()) return names;
  for (const auto& [key, value] : after.items()) {
    if (client_session::entry_changed(key, value, before)) names.push_back(key);
  }
  return names;
}

std::string changed_cvars_note(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  // Going through JSON text adds the quotes and escapes what a name may hold. Two names a and b
  // give ["a", "b"] in the note, and no names give [], which still shows that the comparison was
  // made.
  for (const std::string& name : names) quoted.push_back(devctrl::protocol::to_text(Json(name)));
  return fmt::format("cvars the voice steps changed: [{}]", fmt::join(quoted, ", "));
}

util::Result<void> run_chain(control::ControlSession& session, const std::filesystem::path& install,
                             std::vector<std::string>& notes, SpeakerStart speaker) {
  auto look = control::new_key_record(session);
  if (!look) return std::unexpected(std::move(look.error()));
  // The chain holds references to the session, the look driver and the notes, so `look` must
  // outlive it. The driver's counts and mode are thus still there for the cheats block and the
  // mouse rule after the rows. The initialisers follow the order of the fields, with `spawned_at`
  // left at its default.
  Chain chain{session, *look, install, notes, std::move(speaker)};
  // Null until the first snapshot is taken; the comparison below checks for an object and so
  // leaves out the note when there was none.
  Json cvars_before;
  for (const ChainRow& row : chain_rows()) {
    if (row.name == "received voice talker ownerdraws") {
      auto snapshot = cvars(session);
      if (!snapshot) return std::unexpected(std::move(snapshot.error()));
      cvars_before = std::move(*snapshot);
    }
    // Taken before this row runs, so the difference covers the two rows between the snapshots:
    // "received voice talker ownerdraws" and "record level ownerdraw".
    if (row.name == "stock server dvar registrations") {
      auto snapshot = cvars(session);
      if (!snapshot) return std::unexpected(std::move(snapshot.error()));
      if (cvars_before.is_object() && snapshot->is_object()) {
        notes.push_back(changed_cvars_note(changed_cvars(cvars_before, *snapshot)));
      }
    }
    if (auto ran = row.run(chain); !ran) return ran;
  }
  // Reached only when each row passed. The mouse rule comes after this block because the crosshair
  // steps are given the same driver, whose counts the rule reads.
  if (auto block = cheats_block(session, *look); !block) return block;
  return mouse_look_rule(session, *look, notes);
}

// Reads the yaw, turns, lets the view settle, reads the yaw again and turns back by the measured
// difference. Once the look mode is known it returns at once without moving the view.
util::Result<void> look_round(control::ControlSession& session, control::LookDriver& look) {
  if (look.look_mode != control::LookMode::Untried) return {};
  if (auto alive = control::expect_within(session, Json{{"player.alive", true}, {"hud.live.killcam", false}}, 60s,
                                          "the player was not alive to look round");
      !alive) {
    return std::unexpected(std::move(alive.error()));
  }
  const auto yaw_now = [&session]() -> util::Result<float> {
    auto aim = control::state_value(session, "player.aim_angles");
    if (!aim) return std::unexpected(std::move(aim.error()));
    // Index 1 of the aim angles is the yaw, the angle both turns are reckoned from.
    return control::vector_of(*aim)[1];
  };
  auto start = yaw_now();
  if (!start) return std::unexpected(std::move(start.error()));
  if (auto turned = control::turn(look, session, kLookRoundDegrees, 0, *start); !turned) return turned;
  // Without this wait the next reading could catch the view still turning, and the turn back would
  // start from a wrong yaw.
  if (auto settled = control::wait_frames(session, 500ms); !settled) return settled;
  auto turned_to = yaw_now();
  if (!turned_to) return std::unexpected(std::move(turned_to.error()));
  // The way back is measured, not assumed to be -90: a turn that reached only 88 degrees is undone
  // by -88. Wrapping keeps it the short way round. From 170 a quarter turn ends at 260, which
  // reads as -100; 170 - (-100) is 270, which wraps to -90.
  if (auto back = control::turn(look, session, control::wrap_degrees(*start - *turned_to), 0, *turned_to); !back) {
    return back;
  }
  return control::wait_frames(session, 500ms);
}

util::Result<void> mouse_look_rule(control::ControlSession& session, const control::LookDriver& look,
                                   std::vector<std::string>& notes) {
  const std::string turned = control::look_gate_note(look);
  // The count runs over the driver's whole life, so this must follow the steps that turn the view.
  // At 0 the chain fails here, with neither the note nor the helicopter step.
  if (look.mouse_turns == 0) return util::fail(fmt::format("the match never exercised mouse look (turned with {})", turned));
  notes.push_back(fmt::format("the stage's player turned with {}; {} ticks, {} shots", turned, look.steering_steps,
                              look.shots));
  return step::helicopter_compass_ownerdraw(session);
}

// Each step runs only if the one before it passed, but the bots are released after a failed step
// too, so they are not left idle for what follows.
util::Result<void> crosshair_steps(control::ControlSession& session, control::LookDriver& look) {
  if (auto idle = server_exec(session, "set bot_idle 1"); !idle) return idle;
  util::Result<void> group = step::crosshair_cheats(session);
  if (group) {
    // Set only once the cheats step has passed, and before the three steps that are handed the
    // driver.
    look.crosshair_mode = true;
    group = step::crosshair_over_an_enemy(session, look);
  }
  if (group) group = step::crosshair_enemy_colour_off(session, look);
  if (group) group = step::crosshair_over_a_teammate(session, look);
  // An error from releasing the bots is returned in place of the group's own result.
  if (auto active = server_exec(session, "set bot_idle 0"); !active) return active;
  return group;
}

util::Result<void> cheats_block(control::ControlSession& session, control::LookDriver& look) {
  auto cheats = control::request(session, Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "sv_cheats"}});
  if (!cheats) return std::unexpected(std::move(cheats.error()));
  const Json& value = member_or_null(*cheats, "value");
  // The value to put back at the end; a reply without a string value falls back to "0".
  const std::string saved = value.is_string() ? value.get<std::string>() : std::string("0");
  // A failure here returns before anything was changed that the lines below would have to put
  // back.
  if (auto raised = set_sv_cheats(session, "1"); !raised) return raised;
  const util::Result<void> group = crosshair_steps(session, look);
  // Runs whatever the crosshair group did. sv_cheats goes back last, so `god` is still sent while
  // it is raised. The first failure among these skips the ones after it.
  util::Result<void> restored =
      done(control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_crosshairEnemyColor"}, {"value", "1"}}));
  if (restored) restored = god(session);
  if (restored) restored = set_sv_cheats(session, saved);
  // The group's error comes before an error from putting things back, since it tells what the
  // check found.
  if (!group) return group;
  return restored;
}

// Renames as it copies: the run's "hud.stats" becomes "hud_draw" and its "hud.report" becomes
// "hud", so "hud" means different things in the two objects. A section the run lacks becomes null
// instead of an error, and steps that are not an array become an empty one, leaving the judgement
// to `check_run_summary`.
Json run_summary(const Json& run) {
  const Json& hud = member_or_null(run, "hud");
  const Json& steps = member_or_null(run, "steps");
  return Json{{"steps", steps.is_array() ? steps : Json::array()},
              {"hud_draw", member_or_null(hud, "stats")},
              {"hud", member_or_null(hud, "report")},
              {"missing_images", member_or_null(hud, "missing_images")},
              {"net", Json{{"view", member_or_null(member_or_null(run, "net"), "view")}}},
              {"render", member_or_null(run, "render")}};
}

// The recorded steps and the render report each end the check at their first error. The HUD rules
// after them are gathered instead, so one message names each rule that failed, joined by commas.
util::Result<void> check_run_summary(const Json& summary) {
  if (auto steps = client_session::check_steps(summary); !steps) return steps;
  if (auto render = client_session::check_render_report(summary); !render) return render;
  const Json& draw = member_or_null(summary, "hud_draw");
  const Json& view = member_or_null(member_or_null(summary, "net"), "view");
  const Json& hud = member_or_null(summary, "hud");
  const Json* missing = member(summary, "missing_images");
  auto at = [&draw](std::string_view name) { return member(draw, name); };
  std::vector<std::string> failures;
  // Takes the condition that must hold, not the fault; the text is kept only when it does not.
  auto rule = [&failures](bool holds, std::string_view text) {
    if (!holds) failures.emplace_back(text);
  };

  rule(count_above_zero(at("elems_max")), "no script hud elements arrived");
  rule(count_above_zero(at("scoreboard_frames")) && whole_count(at("scoreboard_rows_max")).value_or(0) >= 4,
       "the scoreboard listed fewer than 4 players");
  // "messages" is a list of counts and "obituaries" a single one; one line of either kind is
  // enough.
  rule(sum_of_counts(at("messages")) + count_or_zero(at("obituaries")) > 0, "no print or kill line arrived");
  rule(count_above_zero(at("chat")), "the chat line the player typed never came back");
  rule(sum_of_counts(at("window_lines")) > 0, "the message windows drew no line");
  // Kept because later rules depend on it: a match without a killcam reports that once, and not
  // also the death view and the skip prompt that would have come with it.
  const bool killcam = count_above_zero(at("killcam_frames"));
  rule(killcam, "no killcam frame");
  const bool death_view = count_above_zero(member(view, "death_view_frames"));
  if (killcam) rule(death_view, "the player died but the camera never went behind the body");
  if (death_view) {
    const Json* range = member(view, "death_view_range_max");
    // A missing or non-numeric range fails as well; 7.5 fails and 8.0 passes.
    rule(range != nullptr && range->is_number() && range->get<double>() >= 8.0,
         "the death camera hung at the head instead of behind it");
  }
  rule(count_above_zero(member(view, "dof_frames")), "depth of field never blurred a frame");
  // The name can be judged only if a teammate was in sight. A match where that never came about
  // fails too, but with its own text, so the reader can tell an untested case from a broken one.
  // The crosshair name below is handled the same way.
  if (count_above_zero(at("friends_in_sight_frames"))) {
    rule(count_above_zero(at("names_max")), "a teammate was in sight but no overhead name was drawn");
  } else {
    rule(false, "no teammate was ever in sight, so the overhead names were never checked");
  }
  if (count_above_zero(at("crosshair_due_frames"))) {
    rule(count_above_zero(at("crosshair_name_frames")), "the crosshair was on a player but never named them");
  } else {
    rule(false, "the crosshair was never on a player in range, so none was ever named");
  }
  const std::vector<std::string> tints = team_tints(draw);
  rule(tints_ok(draw, tints, "crosshair_friend_tints", 0),
       "the crosshair over a teammate was drawn in a colour other than white or the player's team's");
  rule(tints_ok(draw, tints, "crosshair_enemy_tints", 1),
       "the crosshair over an enemy was drawn in a colour other than white or the enemy team's");
  rule(!count_above_zero(at("crosshair_stray_tint_frames")), "the crosshair was tinted with no player under it");
  const bool you_icon = holds_text(at("head_icon_materials"), "headiconyouinkillcam");
  const bool you_frames = count_above_zero(at("killcam_you_frames"));
  // Three cases: a killcam without the viewer's body in sight fails as unchecked, the body in
  // sight without the icon fails as not drawn, and both together pass. With neither killcam nor
  // such frames nothing is added, as the killcam rule has already failed.
  if (killcam && !you_frames) {
    rule(false, "the killcam never had the viewer's body in sight, so the \"you\" marker was never checked");
  } else if (you_frames && !you_icon) {
    rule(false, "the killcam drew no head icon over the viewer's body");
  }
  bool prompt = false;
  // Searches inside each text, so one entry holding these letters anywhere is enough.
  for (const std::string& text : texts_of(at("killcam_live_text"))) prompt = prompt || text.find("PRESS_TO") != std::string::npos;
  if (killcam) rule(prompt, "the killcam's skip prompt was never drawn over the replay");
  rule(count_above_zero(at("night_vision_frames")), "the night vision goggles' overlay was never drawn");
  rule(count_above_zero(member(hud, "night_vision_icon_frames")), "the d-pad never drew the night vision icon");
  rule(!holds_text(missing, "nightvision_overlay_goggles"), "the night vision overlay's picture could not be loaded");
  std::vector<std::string> unresolved = texts_of(at("unresolved"));
  // `texts_of` returns its own vector, which lives for the length of the loop, so its strings can
  // be moved out. The draw counters' texts and the HUD report's end up in one failure.
  for (std::string& text : texts_of(member(hud, "unresolved_text"))) unresolved.push_back(std::move(text));
  if (!unresolved.empty()) failures.push_back(fmt::format("unlocalized text on screen: {}", fmt::join(unresolved, ", ")));
  // Names each missing image, so a missing night vision overlay shows up here as well as in its
  // own rule above.
  if (const std::vector<std::string> images = texts_of(missing); !images.empty()) {
    failures.push_back(fmt::format("missing HUD icons: {}", fmt::join(images, ", ")));
  }
  if (failures.empty()) return {};
  return util::fail(fmt::format("{}", fmt::join(failures, ", ")));
}

// The control-run record is listed without looking for it; a capture is listed only when it is on
// disk. The names are relative, such as hud/feed.png, while the lookup uses the full run folder.
std::vector<std::string> report_files(const std::filesystem::path& run_folder) {
  std::vector<std::string> files = {fmt::format("{}/{}", kRunFolder, control::kRunFile)};
  for (const std::string_view name : kReportCaptures) {
    // With an error code the lookup does not throw on a file system error; the capture is then
    // left out.
    std::error_code error;
    if (std::filesystem::exists(run_folder / name, error)) files.push_back(fmt::format("{}/{}", kRunFolder, name));
  }
  return files;
}

// Keeps only the first reason, in this order: the chain, the unreadable run record, the HUD rules
// with the night vision comparison, and last how the client exited. If a step failed and the
// client also had to be killed, the report gives the step's message. The files and the closing
// note are added in each case.
void settle(StageReport& report, const Outcome& outcome, const std::filesystem::path& run_folder) {
  for (std::string& file : report_files(run_folder)) report.files.push_back(std::move(file));
  std::optional<std::string> reason;
  if (!outcome.chain) {
    reason = outcome.chain.error().message;
  } else if (!outcome.run) {
    reason = fmt::format("the run's report could not be read: {}", outcome.run.error().message);
  } else {
    const Json summary = run_summary(*outcome.run);
    const Json& draw = member_or_null(summary, "hud_draw");
    // Recorded before the rules are judged, so a report that fails on them still carries these
    // numbers. "elems_max" is stored as "hud.elems_max"; a counter that is missing or not a number
    // gets no metric.
    for (const std::string_view name : kDrawMetrics) {
      const Json& value = member_or_null(draw, name);
      if (value.is_number()) report.metrics[fmt::format("hud.{}", name)] = value.get<double>();
    }
    // Takes the outcome of the HUD rules along with the run folder, and its answer becomes the
    // reason; an empty one leaves only the exit to be judged.
    reason = compare_night_vision(check_run_summary(summary), run_folder, report.metrics);
  }
  // Looked at before the exit code, so a killed client is reported as killed whatever code it
  // left.
  if (!reason && !outcome.exit.exited) reason = "the client did not quit and was killed";
  if (!reason && outcome.exit.code != 0) reason = fmt::format("the client exited {}", outcome.exit.code);
  if (reason) {
    report.status = Status::Failed;
    report.reason = std::move(reason);
  }
  report.notes.emplace_back(kClosingNote);
}

// Answers with an error only when the preflight does; a client that would not start or a check
// that failed is a report with status Failed.
util::Result<StageReport> stage(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight may have settled the stage already; its report is then returned as it is and no
  // client is launched.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);

  // Starts as Passed; the code below only ever changes the status to Failed.
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  const std::filesystem::path run_folder = ctx.stage_dir / kRunFolder;
  auto session = control::launch_client(*client, *ctx.install, run_folder,
                                        {"--listen", "--bots", "9", "--duration", "400", "--no-autojoin"});
  // No session exists here to write a record from or to quit, so this returns without `settle`,
  // and the report has neither files nor the closing note.
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  report.notes.push_back(fmt::format("channel {}", session->address()));
  // The notes are passed by reference, so those added before a failing step stay in the report.
  util::Result<void> chain = run_chain(*session, *ctx.install, report.notes, voice_bot_speaker());
  // Must come before `quit`, which takes the session over; `session` is not to be used after that.
  util::Result<Json> run = control::write_run(*session, control::kRunFile, {"hud", "net", "render"});
  const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
  settle(report, Outcome{std::move(chain), std::move(run), exit}, run_folder);
  return report;
}

}  // namespace harness::client_hud
