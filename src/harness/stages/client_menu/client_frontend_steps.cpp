/*
 * Drives a running client through its front end over a control session and checks what each menu
 * shows. The run goes through a fixed chain of steps, each built from small helpers that click or
 * type, wait, then read the client's state back through a control request. No result is passed
 * from one step to the next: what a step leaves on screen and in the client's settings is where
 * the next one starts, so the order matters. The options steps, for instance, share an options
 * menu left open, while the join and game mode steps first go back to the main menu. Failures come
 * back as errors that mostly name the menu and what it showed instead.
 */
#include "harness/stages/client_menu/client_frontend_steps.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/checks/world_checks.h"
#include "harness/stages/client_menu/client_frontend.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "util/ascii.h"
#include "util/text_form.h"

namespace harness::client_frontend {
namespace {

using namespace std::chrono_literals;
using control::ControlSession;
using control::in_order;
using control::Json;

// Drops the reply's payload and keeps its error, so that a request can stand where a plain success
// or failure is expected.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Same reduction for clicks, whose success value is the point clicked; the callers here have no
// use for it.
util::Result<void> clicked(util::Result<control::Point> point) {
  if (!point) return std::unexpected(std::move(point.error()));
  return {};
}

util::Result<void> captured(ControlSession& session, std::string_view name) {
  auto copy = control::capture(session, name);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return {};
}

util::Result<void> typed(ControlSession& session, std::string_view line) { return control::console_command(session, line); }

// A null pointer, meaning an absent member, prints as "null", so error messages can format a
// lookup without testing it first.
std::string json_text(const Json* value) { return value == nullptr ? "null" : devctrl::protocol::to_text(*value); }

// Surrounding blanks and letter case don't count: " create a class " matches "Create a Class". An
// item without a text, or with one that is not a string, matches nothing.
bool label_is(const Json& item, std::string_view label) {
  const Json* text = stages::member(item, "text");
  return text != nullptr && text->is_string() && util::iequals(util::trim(text->get_ref<const std::string&>()), label);
}

// JSON integers may be stored signed or unsigned, and both are accepted as long as they are not
// negative: a signed 5 gives 5, while -1, 2.0 and "5" give nothing. Callers therefore treat a
// malformed number like a missing one.
std::optional<std::uint64_t> unsigned_of(const Json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Read as unsigned first, because values above the signed 64-bit maximum would not survive the
  // signed read below.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto signed_value = value->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

// Copies the items into one JSON array, the form in which the row and choice helpers take them.
Json items_json(const TopMenu& top) { return Json(top.items); }

// Options on top: already there, or opened from the menu that is.
util::Result<void> options_on_top(ControlSession& session) {
  // A failed wait is no error here; it only selects the second path, so coming from another menu
  // costs up to five seconds before the click.
  if (stages::wait_top_menu(session, "main_options", 5s)) return {};
  return click_to_menu(session, "Options", "main_options", 5s);
}

}  // namespace

// The last name in the client's list of open menus counts as the top one. A missing or empty list
// is an error, so callers that get a value can rely on a name being there.
util::Result<TopMenu> top_menu(ControlSession& session) {
  auto menu = control::state(session, "menu");
  if (!menu) return std::unexpected(std::move(menu.error()));
  const Json* open = stages::member(*menu, "open");
  if (open == nullptr || !open->is_array() || open->empty() || !open->back().is_string()) {
    return util::fail(fmt::format("no menu is open: {}", json_text(open)));
  }
  TopMenu top{open->back().get<std::string>(), {}};
  const Json* items = stages::member(*menu, "items");
  // Missing items leave the list empty instead of failing; the caller's own check then reports
  // what it could not find.
  if (items != nullptr && items->is_array()) {
    for (const Json& item : *items) {
      const Json* owner = stages::member(item, "menu");
      // Items of menus lying underneath are left out, so a row with the same label there cannot
      // satisfy a check on the top menu. This comparison is exact, while the checks on the menu's
      // name elsewhere ignore case.
      if (owner != nullptr && owner->is_string() && owner->get_ref<const std::string&>() == top.name) top.items.push_back(item);
    }
  }
  return top;
}

// Success means that the wanted menu came on top within the limit, not merely that the click was
// sent. The extra second afterwards gives the menu time to be drawn before a capture or the next
// click.
util::Result<void> click_to_menu(ControlSession& session, std::string_view item, std::string_view menu,
                                 std::chrono::seconds limit) {
  if (auto picked = clicked(control::click_menu_item(session, item)); !picked) return picked;
  if (auto shown = stages::wait_top_menu(session, menu, limit); !shown) {
    return util::fail(fmt::format("clicking {}: {}", item, shown.error().message));
  }
  return control::wait_frames(session, 1s);
}

// Looks before each escape, so it sends none when the main menu is already on top. From the join
// menu opened over the main menu, round 0 sees the join menu and taps, and round 1 sees the main
// menu and returns.
util::Result<void> back_to_main(ControlSession& session) {
  for (int round = 0; round < 3; ++round) {
    auto top = top_menu(session);
    if (!top) return std::unexpected(std::move(top.error()));
    if (util::iequals(top->name, kMainMenu)) return {};
    if (auto back = escape_back(session); !back) return back;
  }
  // The loop ends right after its third escape without looking again, so this wait judges the
  // result of that last tap.
  return stages::wait_top_menu(session, kMainMenu, 1s);
}

// Does not check that a menu closed; callers that depend on it read the top menu afterwards.
util::Result<void> escape_back(ControlSession& session) {
  if (auto tapped = control::key(session, "escape", control::Action::Tap); !tapped) return tapped;
  return control::wait_frames(session, 1s);
}

// Despite its name this also clicks: the first visible item of the top menu with the given
// owner-draw number is pressed, which is how the steps advance a selector. The effect of the click
// is left to the caller, usually through a cvar check right after.
util::Result<void> check_owner_draws(ControlSession& session, std::uint64_t owner_draw) {
  auto top = top_menu(session);
  if (!top) return std::unexpected(std::move(top.error()));
  for (const Json& item : top->items) {
    // An item without a usable number yields an empty optional, which differs from any number and
    // is skipped like a wrong one.
    if (!stages::is_true(item, "visible") || unsigned_of(stages::member(item, "owner_draw")) != owner_draw) continue;
    const Json* rect = stages::member(item, "rect");
    return click_rect(session, rect == nullptr ? Json() : *rect);
  }
  return util::fail(fmt::format("{} shows no owner-draw {} item", top->name, owner_draw));
}

// Starts in the join menu and succeeds once that menu is on top again. The typed port, 28999, lies
// outside the 28960 to 28963 range of the stage's own LAN servers, so the favorite is not one of
// them.
util::Result<void> add_favorite(ControlSession& session) {
  if (auto opened = click_to_menu(session, "createFavorite", "createfavorite_popmenu", 5s); !opened) return opened;
  if (auto field = clicked(control::click_menu_item(session, "fav_ip")); !field) return field;
  if (auto entered = done(control::request(session, Json{{"cmd", "text"}, {"text", "127.0.0.1:28999"}})); !entered) {
    return entered;
  }
  if (auto confirmed = control::key(session, "enter", control::Action::Tap); !confirmed) return confirmed;
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 5s;
  for (;;) {
    auto top = top_menu(session);
    if (!top) return std::unexpected(std::move(top.error()));
    if (util::iequals(top->name, "pc_join_unranked")) return {};
    // A message popup may cover the join menu after the entry. It is dismissed and the loop looks
    // again, so success still depends on seeing the join menu itself, within the same five
    // seconds.
    if (util::iequals(top->name, "fav_message_popmenu")) {
      if (auto tapped = control::key(session, "escape", control::Action::Tap); !tapped) return tapped;
    }
    if (clock.now() > deadline) {
      return util::fail(fmt::format("the join menu did not come back after adding the favorite ({} is on top)", top->name));
    }
    if (auto ran = control::wait_frames(session, 200ms); !ran) return ran;
  }
}

// Polls until the row count fits. With a count of 2, three rows pass if at_least is set and keep
// the loop waiting if not. The count is read before the deadline is tested, so even a very short
// limit gets one look.
util::Result<void> server_rows(ControlSession& session, std::uint64_t count, bool at_least, std::chrono::seconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto rows = control::state_value(session, "menu.server_rows");
    if (!rows) return std::unexpected(std::move(rows.error()));
    // A value that is no valid count does not end the wait; it is polled again, and the timeout
    // message prints it as it came.
    const auto shown = unsigned_of(&*rows);
    if (shown && (*shown == count || (at_least && *shown > count))) return {};
    if (clock.now() > deadline) {
      return util::fail(fmt::format("the server list shows {} rows, not {}{}", devctrl::protocol::to_text(*rows),
                                    at_least ? "at least " : "", count));
    }
    if (auto ran = control::wait_frames(session, 100ms); !ran) return ran;
  }
}

// Gives the row of the first cell in column 1 of feeder 2 that draws exactly this material. A cell
// with feeder 2, col 1, row 3 and the listen icon gives 3; the same icon in column 0 or under
// another feeder is passed over.
std::optional<std::uint64_t> find_icon_row(const Json& list_icons, std::string_view material) {
  if (!list_icons.is_array()) return std::nullopt;
  for (const Json& cell : list_icons) {
    const Json* feeder = stages::member(cell, "feeder");
    const Json* col = stages::member(cell, "col");
    // The type is tested before the read because the JSON library throws when a number is asked of
    // a string or an object.
    if (feeder == nullptr || !feeder->is_number_integer() || feeder->get<std::int64_t>() != 2) continue;
    if (col == nullptr || !col->is_number_integer() || col->get<std::int64_t>() != 1) continue;
    const Json* drawn = stages::member(cell, "material");
    if (drawn == nullptr || !drawn->is_string() || drawn->get_ref<const std::string&>() != material) continue;
    // The first match decides: if its row is missing or negative, the answer is empty and later
    // cells are not tried.
    return unsigned_of(stages::member(cell, "row"));
  }
  return std::nullopt;
}

// Waits up to ten seconds until the server list draws both a dedicated and a listen icon.
util::Result<void> server_list_icons(ControlSession& session) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 10s;
  for (;;) {
    auto icons = control::state_value(session, "menu.list_icons");
    if (!icons) return std::unexpected(std::move(icons.error()));
    const auto dedicated = find_icon_row(*icons, "server_hardware_win_dedicated");
    const auto listen = find_icon_row(*icons, "server_hardware_win_listen");
    // Both rows come from the same reply, so they describe one state of the list. Rows 0 and 1
    // pass; the same row for both means that two different servers have not been shown, and
    // polling goes on.
    if (dedicated && listen && *dedicated != *listen) return {};
    if (clock.now() > deadline) {
      return util::fail(fmt::format("no distinct dedicated/listen hardware icons drawn: {}",
                                    devctrl::protocol::to_text(*icons)));
    }
    if (auto ran = control::wait_frames(session, 100ms); !ran) return ran;
  }
}

// Gathers every missing label before failing, so that one run reports all of them and not just the
// first.
util::Result<void> check_rows(ControlSession& session, std::span<const std::string> labels) {
  auto top = top_menu(session);
  if (!top) return std::unexpected(std::move(top.error()));
  const Json items = items_json(*top);
  std::vector<std::string> missing;
  for (const std::string& label : labels) {
    if (row_missing(items, label)) missing.push_back(label);
  }
  if (missing.empty()) return {};
  return util::fail(fmt::format("{} has no live button for {}", top->name, util::quoted_list_form(missing)));
}

// The comparison is exact, including case; a build value that is not a string fails too and is
// printed in the error.
util::Result<void> check_build_text(ControlSession& session) {
  auto build = control::state_value(session, "menu.build");
  if (!build) return std::unexpected(std::move(build.error()));
  if (build->is_string() && build->get_ref<const std::string&>() == kBuildText) return {};
  return util::fail(fmt::format("the menus drew build {}, not {}", devctrl::protocol::to_text(*build), kBuildText));
}

// Proves the lock in three parts: the label has no live button, a visible decoration item carries
// it instead, and clicking that item's rectangle does not bring the target menu on top. The first
// part alone would also hold if the label had vanished altogether.
util::Result<void> create_a_class_locked_without_the_unlock(ControlSession& session, std::string_view label,
                                                            std::string_view target) {
  auto top = top_menu(session);
  if (!top) return std::unexpected(std::move(top.error()));
  if (!row_missing(items_json(*top), label)) return util::fail(fmt::format("{} shows {} live, not locked", top->name, label));
  const Json* locked = nullptr;
  for (const Json& item : top->items) {
    if (label_is(item, label) && stages::is_true(item, "visible") && stages::is_true(item, "decoration")) {
      // Points into the items held by top, which must stay alive and unchanged until the rectangle
      // has been read for the click.
      locked = &item;
      break;
    }
  }
  if (locked == nullptr) return util::fail(fmt::format("{} does not show {} locked", top->name, label));
  const Json* rect = stages::member(*locked, "rect");
  if (auto click = click_rect(session, rect == nullptr ? Json() : *rect); !click) return click;
  // Gives a wrongly opened menu time to appear; reading the top menu at once could miss it.
  if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
  auto after = top_menu(session);
  if (!after) return std::unexpected(std::move(after.error()));
  if (util::iequals(after->name, target)) return util::fail(fmt::format("clicking the locked {} opened {}", label, target));
  return {};
}

// The name is checked first, so that the choices of some other menu are not judged in place of the
// wanted one. Only visible choices are examined, and all blank ones are listed together.
util::Result<void> check_choices(ControlSession& session, std::string_view menu) {
  auto top = top_menu(session);
  if (!top) return std::unexpected(std::move(top.error()));
  if (!util::iequals(top->name, menu)) return util::fail(fmt::format("{} is not the top menu ({} is)", menu, top->name));
  const std::vector<std::string> blank = blank_choice_list(Json(visible_choice_items(items_json(*top))));
  if (blank.empty()) return {};
  return util::fail(fmt::format("{} shows choices without a setting: {}", menu, util::quoted_list_form(blank)));
}

namespace step {

util::Result<void> main_menu(ControlSession& session) {
  static const std::vector<std::string> kRows = {"Join Game", "Start New Server", "Select Profile",
                                                 "Rank & Challenges", "Controls", "Options",
                                                 "Mods", "Single Player", "Quit"};
  // Being the first step, it allows the client 60 seconds to reach the main menu, far more than
  // the 5 to 10 seconds that later menus get.
  return control::check_step(session, "main menu", [&] {
    return in_order([&] { return stages::wait_top_menu(session, kMainMenu, 60s); },
                    [&] { return control::wait_frames(session, 2s); },
                    [&] { return client_session::open_menus(session, kRows, {}); },
                    [&] { return captured(session, "main"); });
  });
}

util::Result<void> select_profile(ControlSession& session) {
  return control::check_step(session, "Select Profile", [&] {
    return in_order([&] { return click_to_menu(session, "Select Profile", "player_profile", 5s); },
                    [&] { return captured(session, "profile"); }, [&] { return escape_back(session); });
  });
}

util::Result<void> create_a_class_unlocked(ControlSession& session) {
  return control::check_step(session, "Create a Class with the unlocked profile", [&] {
    return in_order([&] { return click_to_menu(session, "Create a Class", "pc_cac_popup", 5s); },
                    [&] { return captured(session, "cac"); }, [&] { return escape_back(session); });
  });
}

util::Result<void> create_a_class_locked(ControlSession& session) {
  static const std::vector<std::string> kLabel = {"Create a Class"};
  // The button must be live before the stat is set to 0 and live again after it is set back to 1,
  // which ties the lock to that stat. There is no escape at the end because the locked click must
  // not open anything, so the main menu is still on top for the options step.
  return control::check_step(session, "Create a Class locked without the unlock", [&] {
    return in_order([&] { return check_build_text(session); }, [&] { return check_rows(session, kLabel); },
                    [&] { return typed(session, "statset 260 0"); }, [&] { return control::wait_frames(session, 1s); },
                    [&] { return create_a_class_locked_without_the_unlock(session, "Create a Class", "pc_cac_popup"); },
                    [&] { return captured(session, "cac_locked"); }, [&] { return typed(session, "statset 260 1"); },
                    [&] { return control::wait_frames(session, 1s); }, [&] { return check_rows(session, kLabel); });
  });
}

util::Result<void> options(ControlSession& session) {
  static const std::vector<std::string> kRows = {"Graphics...",          "Texture Settings...",
                                                 "Sound...",             "Voice Chat...",
                                                 "Game Options...",      "Multiplayer Options...",
                                                 "Optimal System Settings"};
  static const std::vector<std::string> kRefused = {"Cheats..."};
  // Leaves the options menu open on purpose of the steps that follow, which look for it before
  // clicking Options again.
  return control::check_step(session, "Options", [&] {
    return in_order([&] { return click_to_menu(session, "Options", "main_options", 5s); },
                    [&] { return check_build_text(session); }, [&] { return captured(session, "options"); },
                    [&] { return check_rows(session, kRows); },
                    [&] { return client_session::open_menus(session, {}, kRefused); });
  });
}

// Serves several submenus: item is the button's label in the options menu, menu the name that must
// then come on top. The closing escape returns to the options menu for the next call.
util::Result<void> shows_every_setting(ControlSession& session, std::string_view item, std::string_view menu) {
  return control::check_step(session, fmt::format("{} shows every setting", item), [&] {
    return in_order([&] { return options_on_top(session); }, [&] { return click_to_menu(session, item, menu, 5s); },
                    [&] { return check_choices(session, menu); }, [&] { return escape_back(session); });
  });
}

// The label comes from the caller, unlike the fixed button names around it. The click has to leave
// monkeytoy at 0, which is checked after a second's wait.
util::Result<void> enable_console(ControlSession& session, std::string_view label) {
  return control::check_step(session, "Game Options: Enable Console", [&] {
    return in_order([&] { return options_on_top(session); },
                    [&] { return click_to_menu(session, "Game Options...", "options_game", 5s); },
                    [&] { return check_choices(session, "options_game"); },
                    [&] { return clicked(control::click_menu_item(session, label)); },
                    [&] { return control::wait_frames(session, 1s); },
                    [&] { return stages::expect_cvar(session, "monkeytoy", "0"); }, [&] { return escape_back(session); });
  });
}

util::Result<void> multiplayer_options(ControlSession& session) {
  return control::check_step(session, "Multiplayer Options", [&] {
    return in_order([&] { return options_on_top(session); },
                    [&] { return click_to_menu(session, "Multiplayer Options...", "options_multi", 5s); },
                    [&] { return check_choices(session, "options_multi"); },
                    [&] { return captured(session, "options_multi"); }, [&] { return escape_back(session); });
  });
}

util::Result<void> join_game(ControlSession& session) {
  // The source selector and the game-type filter of the join menu.
  constexpr std::uint64_t kSource = 220;
  constexpr std::uint64_t kGameType = 253;
  // These helpers only build the actions; nothing is sent until the returned callable runs. They
  // capture their arguments by value because the parameters are gone by then, and the string views
  // stay valid because the texts passed in are literals.
  const auto cvar = [&](std::string_view name, std::string_view value) {
    return [&session, name, value] { return stages::expect_cvar(session, name, value); };
  };
  const auto rows = [&](std::uint64_t count, bool at_least, std::chrono::seconds limit) {
    return [&session, count, at_least, limit] { return server_rows(session, count, at_least, limit); };
  };
  const auto owner_draw = [&](std::uint64_t number) { return [&session, number] { return check_owner_draws(session, number); }; };
  const auto line = [&](std::string_view text) { return [&session, text] { return typed(session, text); }; };
  return control::check_step(session, "Join Game: favorites, LAN and internet", [&] {
    // The source selector goes full circle: ui_netSource is set to 2, and three clicks take it
    // through 0 and 1 back to 2. Source 2 must list exactly the favorite just added, source 0 at
    // least two servers, since others on the network may answer beside the stage's own, and source
    // 1 none. Last, game type 1 must hide the favorite (0 rows) and type 0 bring it back (1 row).
    return in_order([&] { return back_to_main(session); },
                    [&] { return click_to_menu(session, "Join Game", "pc_join_unranked", 5s); },
                    [&] { return captured(session, "join"); }, line("set ui_netSource 2"), cvar("ui_netSource", "2"),
                    [&] { return add_favorite(session); }, rows(1, false, 5s), owner_draw(kSource),
                    cvar("ui_netSource", "0"), line("set ui_browserShowPure 0"), line("set ui_browserMod -1"),
                    rows(2, true, 15s), [&] { return server_list_icons(session); },
                    [&] { return captured(session, "join_hardware"); }, owner_draw(kGameType),
                    cvar("ui_joinGameType", "1"), line("set ui_joinGameType 0"), owner_draw(kSource),
                    cvar("ui_netSource", "1"), rows(0, false, 5s), owner_draw(kSource), cvar("ui_netSource", "2"),
                    rows(1, false, 5s), line("set ui_joinGameType 1"), rows(0, false, 5s), line("set ui_joinGameType 0"),
                    rows(1, false, 5s), [&] { return escape_back(session); });
  });
}

util::Result<void> game_mode_order(ControlSession& session) {
  // The game-mode selector of the create-server menu and the modes it steps through from war.
  constexpr std::uint64_t kModeSelector = 245;
  // Six clicks make a full round: the first moves from war to koth, the second to dm, and the
  // sixth arrives at war again.
  constexpr std::array<std::string_view, 6> kModes = {"koth", "dm", "dom", "sd", "sab", "war"};
  return control::check_step(session, "Start New Server: the game mode order", [&]() -> util::Result<void> {
    // The mode is set and confirmed before the menu opens, because the expected order below holds
    // only when starting from war.
    if (auto opened = in_order([&] { return back_to_main(session); },
                               [&] { return typed(session, "set ui_netGametypeName war"); },
                               [&] { return stages::expect_cvar(session, "ui_netGametypeName", "war"); },
                               [&] { return click_to_menu(session, "Start New Server", "createserver", 10s); },
                               [&] { return captured(session, "mode_war"); });
        !opened) {
      return opened;
    }
    for (const std::string_view mode : kModes) {
      if (auto click = check_owner_draws(session, kModeSelector); !click) return click;
      // Each click is confirmed before the next one, so a skipped or repeated mode fails at the
      // place where it happens.
      if (auto shown = stages::expect_cvar(session, "ui_netGametypeName", mode); !shown) return shown;
      if (mode == "dm") {
        if (auto shot = captured(session, "mode_dm"); !shot) return shot;
      }
    }
    // Taken after the sixth click, when the selector is back at war, to be set beside the capture
    // made before the first.
    return captured(session, "mode_back");
  });
}

}  // namespace step

// The sequence leaves its captures in the order of kCaptures, so moving a step also means changing
// that list. The join step needs the stage's two LAN servers to be running already.
util::Result<void> run_steps(ControlSession& session, std::string_view console_label) {
  return in_order([&] { return step::main_menu(session); }, [&] { return step::select_profile(session); },
                  [&] { return step::create_a_class_unlocked(session); },
                  [&] { return step::create_a_class_locked(session); }, [&] { return step::options(session); },
                  [&] { return step::shows_every_setting(session, "Graphics...", "options_graphics"); },
                  [&] { return step::shows_every_setting(session, "Texture Settings...", "options_graphics_texture"); },
                  [&] { return step::shows_every_setting(session, "Sound...", "options_sound"); },
                  [&] { return step::shows_every_setting(session, "Voice Chat...", "options_voice"); },
                  [&] { return step::enable_console(session, console_label); },
                  [&] { return step::multiplayer_options(session); }, [&] { return step::join_game(session); },
                  [&] { return step::game_mode_order(session); });
}

}  // namespace harness::client_frontend
