/*
 * Drives a game client through its class editor by menu clicks and console commands, joins a
 * server it starts with the edited class, and turns the outcome into a stage report. `run` reads
 * the localized button texts from the install, launches the client and hands it to `finish`, which
 * calls `run_steps`, records the run, quits and picks the verdict. The steps share the live
 * session and the game's menu state, so their order matters: a click looks at the menu the
 * previous step left on top. `click_item` does the clicking in the editor, and `read_profile_stat`
 * shows afterwards what the clicks and typed commands stored.
 */
#include "harness/stages/client_menu/client_custom_class.h"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_frontend.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/menu_items.h"
#include "harness/stages/server/asset_load.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/text_form.h"
#include "util/utf8.h"

namespace harness::client_custom_class {

util::Result<std::unordered_map<std::string, std::string>> localized_strings(const std::filesystem::path& install,
                                                                             std::span<const std::string> names) {
  std::unordered_map<std::string, std::string> strings;
  for (const std::string_view zone : kLocalizedZones) {
    const auto file = assets::vfs::find_fastfile(install, "", zone);
    if (!file) return util::fail(fmt::format("the install has no zone {}", zone));
    auto opened = asset_load::open_fastfile(*file);
    if (!opened) return util::fail(fmt::format("{}: {}", zone, opened.error().text()));
    auto decoded = asset_load::each_localized(std::move(*opened), [&](const std::string& key, const std::string& text) {
      // Overwriting is what makes the order of `kLocalizedZones` count: with a plain `emplace` the
      // earlier zone's text would stay instead.
      strings.insert_or_assign(key, text);
    });
    if (!decoded) return util::fail(fmt::format("{}: {}", zone, decoded.error().text()));
  }
  // Checked after both zones are read, since a name may be in either. A missing text would
  // otherwise turn into an empty one in `text_of`, match no button, and show up only as a failed
  // click deep in the menu walk.
  for (const std::string& name : names) {
    if (!strings.contains(name)) return util::fail(fmt::format("the install has no localized string {}", name));
  }
  return strings;
}

std::vector<std::string> describe_items(const nlohmann::json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const nlohmann::json& item : items) {
    // The item's own `end()` stands for "no rect", both for an item that is no object and for an
    // object without the member. It has to come from the same item, because the JSON library
    // throws when iterators of different values are compared.
    const auto rect = item.is_object() ? item.find("rect") : item.end();
    texts.push_back(stages::name_text_label(item) + " at " + devctrl::protocol::to_text(rect == item.end() ? nlohmann::json() : *rect));
  }
  return texts;
}

std::vector<nlohmann::json> undecorated_items(const nlohmann::json& items) {
  std::vector<nlohmann::json> kept;
  // Input that is no array gives an empty list, not an error; callers then see a menu without
  // items.
  if (!items.is_array()) return kept;
  for (const nlohmann::json& item : items) {
    if (stages::is_false(item, "decoration")) kept.push_back(item);
  }
  return kept;
}

std::vector<nlohmann::json> visible_items_of(std::span<const nlohmann::json> lists, std::string_view menu) {
  std::vector<nlohmann::json> kept;
  for (const nlohmann::json& items : lists) {
    if (!items.is_array()) continue;
    for (const nlohmann::json& item : items) {
      const nlohmann::json* name = stages::member(item, "menu");
      // The type test comes before `get_ref`, which throws on a value that is not a string. The
      // menu name is compared exactly, case included.
      const bool in_menu = name != nullptr && name->is_string() && name->get_ref<const std::string&>() == menu;
      if (in_menu && stages::is_true(item, "visible")) kept.push_back(item);
    }
  }
  return kept;
}

util::Result<void> wait_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit) {
  return client_session::poll_weapon(session, prefix, limit, client_session::WeaponDeadline::reached, [&](const nlohmann::json& weapon) {
    return fmt::format("the weapon is {}, not one beginning {}", stages::debug_text(weapon), util::quoted_form(prefix));
  });
}

// A missing "hud" or "sprint_spawn" is not judged here: it reaches `check_sprint_budget` as JSON
// null, so that function decides what absence means.
util::Result<void> check_spawn_sprint(const util::Result<void>& earlier, const nlohmann::json& document) {
  if (!earlier) return earlier;
  const nlohmann::json* hud = stages::member(document, "hud");
  const nlohmann::json* spawn = hud == nullptr ? nullptr : stages::member(*hud, "sprint_spawn");
  return client_session::check_sprint_budget(spawn == nullptr ? nlohmann::json() : *spawn);
}

namespace {

using namespace std::chrono_literals;
using control::Action;
using control::ControlSession;
using Json = nlohmann::json;
using Step = util::Result<void>;
using control::in_order;
using stages::capture_step;
using stages::click_step;

// The shared test of a usable "rect": exactly four JSON numbers, read as x, y, width, height. A
// missing member, three entries or a number written as text all give `nullopt`, so hit tests,
// areas and label centres agree on which items have a place on screen.
std::optional<std::array<double, 4>> four_numbers(const Json& item) {
  const Json* rect = stages::member(item, "rect");
  if (rect == nullptr || !rect->is_array() || rect->size() != 4) return std::nullopt;
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(*rect)[i].is_number()) return std::nullopt;
    numbers[i] = (*rect)[i].get<double>();
  }
  return numbers;
}

// The huge fallback makes an item without a usable rect lose to one of ordinary size: a 100 by 20
// button counts 2000. `choose_target` compares areas only after `rect_contains` has passed, so
// there the fallback does not come up.
double area_of(const Json& item) {
  const auto rect = four_numbers(item);
  return rect ? (*rect)[2] * (*rect)[3] : std::numeric_limits<double>::max();
}

// An empty wanted text is refused first, or a lookup by name alone would hit the first item with a
// blank text. Only the shown text is trimmed, so the wanted one must come without outer spaces.
bool text_is(const Json& item, std::string_view text) {
  const Json* shown = stages::member(item, "text");
  return !text.empty() && shown != nullptr && shown->is_string() &&
         util::iequals(util::trim_unicode(shown->get_ref<const std::string&>()), text);
}

// Unlike `text_is`, nothing is trimmed here; case is ignored, and an empty name matches nothing.
bool name_is(const Json& item, std::string_view name) {
  const Json* shown = stages::member(item, "name");
  return !name.empty() && shown != nullptr && shown->is_string() && util::iequals(shown->get_ref<const std::string&>(), name);
}

// Three passes, from the surest match to the loosest. The whole live list is searched by text
// before a name is tried, so a later item with the right text beats an earlier one with the right
// name. The result is a copy and does not depend on the lists staying alive.
std::optional<Json> choose_target(std::span<const Json> visible, std::span<const Json> live, std::string_view name,
                                  std::string_view text) {
  if (const auto by_text = std::ranges::find_if(live, [&](const Json& item) { return text_is(item, text); });
      by_text != live.end()) {
    return *by_text;
  }
  if (const auto by_name = std::ranges::find_if(live, [&](const Json& item) { return name_is(item, name); });
      by_name != live.end()) {
    return *by_name;
  }
  // The last pass looks for labels by their text, so a lookup by name alone ends here.
  if (text.empty()) return std::nullopt;
  // A label drawn over an invisible button: the smallest live button under the label's centre.
  for (const Json& label : visible) {
    const auto rect = four_numbers(label);
    if (!text_is(label, text) || !rect) continue;
    // The centre is the corner plus half the size: a label at 100, 200 of 80 by 20 gives 140, 210.
    const double x = (*rect)[0] + (*rect)[2] * 0.5;
    const double y = (*rect)[1] + (*rect)[3] * 0.5;
    const Json* best = nullptr;
    for (const Json& item : live) {
      if (!rect_contains(x, y, item)) continue;
      // Nested items can all contain the point, and the smallest is taken as the closest fit: with
      // a 640 by 480 panel (307200) and a 200 by 40 button (8000) both under the centre, the
      // button wins. Strictly less keeps the earlier of two equal areas.
      if (best == nullptr || compare_rect_area(item, *best) == std::partial_ordering::less) best = &item;
    }
    // A label with no live button under it does not end the search; a later label with the same
    // text may have one.
    if (best != nullptr) return *best;
  }
  return std::nullopt;
}

Step type(ControlSession& session, std::string_view line) { return control::console_command(session, line); }

// An unknown key gives an empty view, which `text_is` matches to nothing. A found text is a view
// into the map, so the map must outlive its use.
std::string_view text_of(const LocalizedTexts& texts, const std::string& key) {
  const auto found = texts.find(key);
  return found == texts.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

// An item without a usable rect contains no point.
bool rect_contains(double x, double y, const Json& item) {
  const auto rect = four_numbers(item);
  if (!rect) return false;
  const auto [left, top, width, height] = *rect;
  return left <= x && x <= left + width && top <= y && y <= top + height;
}

std::partial_ordering compare_rect_area(const Json& a, const Json& b) { return area_of(a) <=> area_of(b); }

// The menu section is read once, so the choice of target, the click position and the items listed
// on failure all come from the same reading.
Step click_item(ControlSession& session, std::string_view name, std::string_view text, std::string_view menu) {
  auto section = control::state(session, "menu");
  if (!section) return std::unexpected(std::move(section.error()));
  const Json* open = stages::member(*section, "open");
  // The last entry of "open" counts as the top menu. With no menu open this stays JSON null, which
  // equals no menu name, so the click fails with a message instead of hitting a leftover item.
  const Json top = open != nullptr && open->is_array() && !open->empty() ? open->back() : Json();
  const Json* items = stages::member(*section, "items");
  std::vector<Json> visible;
  if (items != nullptr && items->is_array()) {
    for (const Json& item : *items) {
      const Json* owner = stages::member(item, "menu");
      if (owner != nullptr && devctrl::protocol::json_equal(*owner, top) && stages::is_true(item, "visible")) {
        visible.push_back(item);
      }
    }
  }
  // Both lists are needed: a label may be a decoration, so labels are sought among the visible
  // items, while what gets clicked must come from the live ones.
  const std::vector<Json> live = undecorated_items(Json(visible));
  const std::optional<Json> target = choose_target(visible, live, name, text);
  if (!target) {
    return util::fail(fmt::format("{} shows no live button {} or {}; it shows {}", devctrl::protocol::to_text(top),
                                  util::quoted_form(text), util::quoted_form(name),
                                  util::quoted_list_form(describe_items(Json(visible)))));
  }
  // A match by text or name does not require a rect, so the target may lack one; `click_rect` then
  // gets JSON null.
  const Json* rect = stages::member(*target, "rect");
  if (auto clicked = client_frontend::click_rect(session, rect == nullptr ? Json() : *rect); !clicked) return clicked;
  // The expected menu coming on top is the proof that the click took effect. On failure the
  // message lists the items that matched the text or name, which shows when several could have
  // been meant.
  if (auto on_top = stages::wait_top_menu(session, menu, 10s); !on_top) {
    return util::fail(fmt::format("clicking {} of [{}]: {}", stages::name_text_label(*target),
                                  fmt::join(stages::matching_item_labels(Json(visible), name, text), ", "),
                                  on_top.error().message));
  }
  return control::wait_frames(session, 500ms);
}

// The value takes a detour: a console command copies the stat into a cvar, and a second request
// reads that cvar. The index is part of the cvar's name, as in "zz_stat245", so reading one stat
// does not overwrite the copy of another.
Step read_profile_stat(ControlSession& session, std::int32_t index, std::int64_t expected, std::string_view label) {
  const std::string cvar = fmt::format("zz_stat{}", index);
  if (auto copied = type(session, fmt::format("statGetInDvar {} {}", index, cvar)); !copied) return copied;
  auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", cvar}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const Json* value = stages::member(*reply, "value");
  const Json shown = value == nullptr ? Json() : *value;
  // The cvar's value has to arrive as a JSON string: "176" parses to 176, while a missing value or
  // a bare JSON number counts as unreadable and is reported as such, not as a wrong stat.
  const std::optional<std::int64_t> stat =
      shown.is_string() ? util::parse_decimal<std::int64_t>(util::trim(shown.get_ref<const std::string&>())) : std::nullopt;
  if (!stat) {
    return util::fail(fmt::format("statGetInDvar {} left {} at {}", index, cvar, devctrl::protocol::to_text(shown)));
  }
  if (*stat != expected) return util::fail(fmt::format("{}: stat {} is {}, not {}", label, index, *stat, expected));
  return {};
}

// Despite its name this only waits for the spawn; the commands and clicks that start the server
// and join are in `start_a_server_and_join_step`.
Step start_a_server_and_join_with_custom_class_5(ControlSession& session, std::chrono::seconds limit) {
  auto spawned = control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, limit,
                                        "the player did not spawn");
  if (!spawned) return std::unexpected(std::move(spawned.error()));
  return {};
}

// Must run before the slot is opened: the name set here, "P90", is the text that
// `create_a_class_custom_slot_5` clicks, and the class picked after joining goes by it too. As the
// first step after launch it allows 60 s for the main menu, where later steps allow 5 s.
Step name_custom_class_5(ControlSession& session) {
  return control::check_step(session, "name custom class 5", [&]() -> Step {
    if (auto top = stages::wait_top_menu(session, "main_text", 60s); !top) return top;
    if (auto named = type(session, "set customclass5 P90"); !named) return named;
    auto reply = control::request(session, Json{{"cmd", "cvar"}, {"name", "customclass5"}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const Json* value = stages::member(*reply, "value");
    // The read-back is compared exactly, case included; a missing or non-string value falls
    // through to the failure below.
    if (value != nullptr && value->is_string() && value->get_ref<const std::string&>() == "P90") return {};
    return util::fail(fmt::format("customclass5 is {}", value == nullptr ? "null" : devctrl::protocol::to_text(*value)));
  });
}

// Waits for the main menu first because `click_item` considers only items of the top menu. Both
// clicks go by text alone, and each names the menu it must open.
Step create_a_class_custom_slot_5(ControlSession& session) {
  return control::check_step(session, "Create a Class > custom slot 5", [&] {
    return in_order([&] { return stages::wait_top_menu(session, "main_text", 5s); },
                    [&] { return click_item(session, "", "Create a Class", "pc_cac_popup"); },
                    [&] { return click_item(session, "", "P90", "menu_cac_sniper"); });
  });
}

Step primary_weapon_sub_machine_guns(ControlSession& session, const LocalizedTexts& texts) {
  return control::check_step(session, "primary weapon: Sub Machine Guns", [&] {
    return in_order([&] { return click_item(session, "primary_weapon_selection", "", "sniper_popup_cac_primary"); },
                    [&] {
                      // Given both ways: the localized text is tried first, and the name "SMG"
                      // serves if no live button shows that text.
                      return click_item(session, "SMG", text_of(texts, "MPUI_SUB_MACHINE_GUNS"), "sniper_popup_cac_smg");
                    });
  });
}

// Relies on the popup that `primary_weapon_sub_machine_guns` left on top. With no name given, the
// localized text has to be found on a live button or on a label above one.
Step primary_weapon_p90(ControlSession& session, const LocalizedTexts& texts) {
  return control::check_step(session, "primary weapon: P90", [&] {
    return click_item(session, "", text_of(texts, "WEAPON_P90"), "sniper_attachment_popup_smg");
  });
}

// Backs out of the class menus to the main menu, then sets the perk's stat by console command
// instead of clicking it.
Step perk_1_typed(ControlSession& session) {
  return control::check_step(session, "perk 1, typed", [&]() -> Step {
    // An upper bound, not a fixed count: if three menus lie over "main_text" and a tap closes one,
    // the fourth round finds it on top and stops. Using up the rounds is no failure in itself; the
    // wait after the loop decides that.
    constexpr int kEscapes = 6;
    for (int round = 0; round < kEscapes; ++round) {
      auto open = control::state_value(session, "menu.open");
      if (!open) return std::unexpected(std::move(open.error()));
      // The order of the tests matters: `back()` may not be called on an empty array, and
      // `get_ref` throws on a value that is no string.
      if (open->is_array() && !open->empty() && open->back().is_string() &&
          util::iequals(open->back().get_ref<const std::string&>(), "main_text")) {
        break;
      }
      if (auto tapped = control::key(session, "escape", Action::Tap); !tapped) return tapped;
      // Lets the client run on after the tap, so that the next round reads the menus after the key
      // has had time to act.
      if (auto ran = control::wait_frames(session, 500ms); !ran) return ran;
    }
    return in_order([&] { return stages::wait_top_menu(session, "main_text", 5s); },
                    [&] { return type(session, "statset 245 176"); });
  });
}

// Stats 241 and 242 are not typed anywhere in these steps, so their values show what the menu
// clicks stored; 245 must hold the 176 that `perk_1_typed` set.
Step custom_class_5_holds_the_p90_class(ControlSession& session) {
  return control::check_step(session, "custom class 5 holds the P90 class", [&] {
    return in_order([&] { return read_profile_stat(session, 241, 14, "the primary weapon"); },
                    [&] { return read_profile_stat(session, 242, 0, "the primary attachment"); },
                    [&] { return read_profile_stat(session, 245, 176, "perk 1"); });
  });
}

Step start_a_server_and_join_step(ControlSession& session) {
  // The waits between the clicks keep a click from landing in the wrong menu. The limits of the
  // menu, spawn and weapon waits add up to 20 + 90 + 30 + 120 + 20 = 280 s, besides the clicks and
  // one second of frames.
  return control::check_step(session, "start a server and join with custom class 5", [&] {
    // Typed before the join because `the_profiles_perk_and_experience_survived` later expects the
    // same 5000 in stat 2301; change both together.
    return in_order([&] { return type(session, "statset 2301 5000"); },
                    [&] { return type(session, "set ui_netGametypeName war"); },
                    [&] { return click_step(session, "Start New Server"); },
                    [&] { return stages::wait_top_menu(session, "createserver", 20s); },
                    [&] { return click_step(session, "Start"); },
                    [&] { return stages::wait_top_menu(session, "team_marinesopfor", 90s); },
                    [&] { return click_step(session, "auto_assign"); },
                    [&] { return stages::wait_top_menu(session, "changeclass", 30s); },
                    [&] { return control::wait_frames(session, 1s); }, [&] { return click_step(session, "P90"); },
                    [&] { return start_a_server_and_join_with_custom_class_5(session, 120s); },
                    [&] { return wait_weapon(session, "p90", 20s); });
  });
}

Step custom_capture(ControlSession& session) {
  // `finish` looks for "custom.png", so this capture name and its list of shots have to agree; the
  // same goes for "changed" in the next step.
  return control::check_step(session, "custom capture", [&] { return capture_step(session, "custom"); });
}

// Needs the player alive with the P90 from the join: the weapon turning from "p90" to "m16" is
// what shows that the new class was applied. The capture comes after that wait, so it shows the
// new weapon.
Step class_change_in_the_grace_period(ControlSession& session) {
  return control::check_step(session, "class change in the grace period", [&] {
    return in_order([&] { return control::key_bind(session, "togglemenu", Action::Tap); },
                    [&] { return control::wait_frames(session, 1s); }, [&] { return click_step(session, "Choose Class"); },
                    [&] { return stages::wait_top_menu(session, "changeclass", 5s); },
                    [&] { return click_step(session, "Assault"); },
                    [&]() -> Step {
                      // An open-menu list of length 0 is awaited before the weapon is polled, so a
                      // menu that stays open is reported as that and not as a wrong weapon.
                      auto closed = control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 5s,
                                                           "the class menu did not close after Assault");
                      if (!closed) return std::unexpected(std::move(closed.error()));
                      return {};
                    },
                    [&] { return wait_weapon(session, "m16", 20s); }, [&] { return capture_step(session, "changed"); });
  });
}

// Reads stat 245 a second time, now after the join and the class change, against the value
// `custom_class_5_holds_the_p90_class` saw before; stat 2301 is checked here for the first time.
Step the_profiles_perk_and_experience_survived(ControlSession& session) {
  return control::check_step(session, "the profile's perk and experience survived the join", [&] {
    return in_order([&] { return read_profile_stat(session, 245, 176, "perk 1 after the join"); },
                    [&] { return read_profile_stat(session, 2301, 5000, "the experience after the join"); });
  });
}

// The steps are not independent: the popup one step opens is where the next one clicks, and the
// profile checks expect values typed earlier. Moving or dropping a step means checking which menu
// and stats the following ones count on.
Step run_steps(ControlSession& session, const LocalizedTexts& texts) {
  return in_order([&] { return name_custom_class_5(session); }, [&] { return create_a_class_custom_slot_5(session); },
                  [&] { return primary_weapon_sub_machine_guns(session, texts); },
                  [&] { return primary_weapon_p90(session, texts); }, [&] { return perk_1_typed(session); },
                  [&] { return custom_class_5_holds_the_p90_class(session); },
                  [&] { return start_a_server_and_join_step(session); },
                  [&] { return control::wait_frames(session, 6s); }, [&] { return custom_capture(session); },
                  [&] { return class_change_in_the_grace_period(session); },
                  [&] { return the_profiles_perk_and_experience_survived(session); });
}

// Recording and quitting happen even when a step failed, so a failed run still leaves its record
// and the client is still asked to exit.
StageReport finish(ControlSession&& session, const std::filesystem::path& folder, const LocalizedTexts& texts) {
  const Step steps = run_steps(session, texts);
  const auto summary = client_session::record_in_one_life(session, control::kRunFile);
  // Quitting consumes the session, so everything that needs the client, the recording above
  // included, has to come before this line.
  const control::ExitOutcome exit = control::quit(std::move(session), 30s);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  report.files.emplace_back(control::kRunFile);
  for (const std::string_view shot : {"custom", "changed"}) {
    std::error_code error;
    const std::string file = fmt::format("{}.png", shot);
    // The overload with an error code does not throw. A shot that was never taken, because an
    // earlier step failed, is simply left out of the report.
    if (std::filesystem::exists(folder / file, error)) report.files.push_back(file);
  }
  std::optional<std::string> reason;
  // The first failure in this order gives the reason: the steps, the recording, the run report,
  // the sprint budget, the exit. If a click failed and the client also exited with code 1, the
  // report names the click, which came first.
  if (!steps) {
    reason = steps.error().message;
  } else if (!summary) {
    reason = summary.error().message;
  } else if (auto judged = check_spawn_sprint(client_session::check_run_report(*summary), *summary); !judged) {
    reason = judged.error().message;
  } else if (!exit.exited || exit.code != 0) {
    reason = fmt::format("the client did not exit successfully: {}",
                         stages::exit_debug_text(exit));
  }
  if (reason) {
    report.status = Status::Failed;
    report.reason = std::move(reason);
  } else {
    report.notes.emplace_back(
        "walked Create a Class to custom slot 5's SMG popup, picked the P90 (its attachment popup opened), typed perk 1, "
        "spawned with its P90, kept the profile's perk and experience, changed class in the grace period and saw the "
        "other players");
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight has three outcomes: an error, a finished report that is returned as it is, or
  // the path the client is launched from.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  // These are the keys the weapon steps pass to `text_of`. A step that looks up another text needs
  // its key added here, so that its absence is noticed before launch.
  const std::array<std::string, 2> names = {"MPUI_SUB_MACHINE_GUNS", "WEAPON_P90"};
  // Read before the client is launched, so an install without the strings fails without starting
  // the game. From here on, failures become failed reports instead of errors.
  auto texts = localized_strings(*ctx.install, names);
  if (!texts) return StageReport::failed(std::string(kStageName), std::move(texts.error().message));
  auto session = control::launch_client(std::get<std::filesystem::path>(*opened), *ctx.install, ctx.stage_dir, {"--bots", "6"});
  if (!session) return StageReport::failed(std::string(kStageName), std::move(session.error().message));
  // `texts` stays in this function while `finish` runs, which keeps the views handed out by
  // `text_of` valid.
  return finish(std::move(*session), ctx.stage_dir, *texts);
}

}  // namespace harness::client_custom_class
