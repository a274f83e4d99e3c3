// A UiEnv for tests that records what the menus hand on (dvar writes, console texts with their origin,
// sounds, answers to the server, uiScripts, feeder selections, binds, owner-draw keys) and answers from
// plain fields (the game-state queries from fixed formulas where a test only needs to tell them apart), and
// menu expressions written as infix text for the tests that need one.
//
//   ui::testing::RecordingEnv env;
//   env.dvars["ui_netSource"] = "2";
//   ui::run_command(ui, env, menu, std::nullopt, {"exec", "say hi"});
//   EXPECT_EQ(env.execs, (std::vector<ui::testing::Exec>{{"say hi", ui::TextOrigin::Stock}}));
#pragma once

#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/ui/env.h"
#include "client/ui/expr/expr.h"
#include "client/ui/expr/testing/infix.h"
#include "client/ui/state.h"
#include "util/ascii.h"

namespace ui::testing {

struct Exec {
  std::string text;
  TextOrigin origin = TextOrigin::Stock;
  bool operator==(const Exec&) const = default;
};

struct Response {
  std::string menu;
  std::string response;
  bool operator==(const Response&) const = default;
};

struct UiScriptCall {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const UiScriptCall&) const = default;
};

struct OwnerDrawKey {
  std::int32_t owner_draw = 0;
  std::uint32_t key = 0;
  bool operator==(const OwnerDrawKey&) const = default;
};

class RecordingEnv : public UiEnv {
 public:
  bool shell_shocked() const override { return shocked; }
  bool scope_shown() const override { return scoped; }
  bool scoreboard_shown() const override { return game.scoreboard_shown; }
  bool in_killcam() const override { return game.in_killcam; }
  MenuValue player_value(std::uint8_t kind) const override {
    const auto found = game.player_values.find(kind);
    return found == game.player_values.end() ? MenuValue(std::int32_t{0}) : found->second;
  }
  bool hud_flag() const override { return game.hud_flag; }
  MenuValue team_value(std::uint8_t team, bool name) const override {
    return name ? MenuValue(Text(fmt::format("TEAM_{}", team))) : MenuValue(std::int32_t{100 + team});
  }
  std::int32_t stat_value(std::int32_t index) const override { return index * 2; }
  // Every index from 0 is a stat.
  std::int64_t stat_count() const override { return std::int64_t{1} << 31; }
  std::int32_t time_left() const override { return game.time_left; }
  bool feed_live(std::int32_t feed) const override { return feed == game.live_feed; }
  std::string gametype_text() const override { return "Team Deathmatch"; }
  std::string gametype_name() const override { return "war"; }
  std::string score_limit_text() const override { return "Score 75"; }
  std::int32_t player_list_value(std::int32_t row) const override { return row * 10; }
  bool following() const override { return game.following; }
  std::string key_for_command(std::string_view command) const override {
    const auto keys = keys_for_command(command);
    return keys.empty() ? std::string("KEY_UNBOUND") : keys.front();
  }
  // The keys `binds` holds for the command, in key order.
  std::vector<std::string> keys_for_command(std::string_view command) const override {
    std::vector<std::string> keys;
    for (const auto& [key, bound] : binds) {
      if (util::iequals(bound, command)) keys.push_back(key);
    }
    return keys;
  }
  bool slot_flag(std::int32_t slot) const override { return slot == game.slot; }
  float hud_fade(std::uint8_t element) const override { return 0.25f * static_cast<float>(element + 1); }
  bool intermission() const override { return game.intermission; }
  std::int32_t reserved_zero() const override { return 0; }
  std::string dvar_text(std::string_view name) const override {
    const auto found = dvars.find(name);
    return found == dvars.end() ? std::string() : found->second;
  }
  // Writes land in `dvars` too, so a later read sees them.
  void set_dvar(std::string_view name, std::string_view value) override {
    dvar_writes.emplace_back(name, value);
    dvars.insert_or_assign(std::string(name), std::string(value));
  }
  void run_command_text(std::string_view text, TextOrigin origin) override { execs.push_back({std::string(text), origin}); }
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  void set_loop_sounds(std::span<const std::string> names) override { loop_sound_lists.emplace_back(names.begin(), names.end()); }
  void menu_response(std::string_view menu, std::string_view response) override {
    responses.push_back({std::string(menu), std::string(response)});
  }
  bool menu_action(UiState&, std::string_view name, std::span<const std::string> args) override {
    ui_scripts.push_back({std::string(name), {args.begin(), args.end()}});
    return handled_ui_scripts.contains(std::string(name));
  }
  std::vector<std::string> dvar_choices(std::string_view name) const override {
    const auto found = choices.find(name);
    return found == choices.end() ? std::vector<std::string>() : found->second;
  }
  // Kept in `binds` and recorded.
  void bind_key(std::string_view key, std::string_view command) override {
    bind_calls.emplace_back(key, command);
    if (command.empty()) {
      binds.erase(std::string(key));
    } else {
      binds.insert_or_assign(std::string(key), std::string(command));
    }
  }
  std::uint8_t in_game() const override { return in_game_flag; }
  std::int32_t clock_ms() const override { return now_ms; }
  std::int32_t feeder_rows(std::int32_t feeder) const override {
    const auto found = rows.find(feeder);
    return found == rows.end() ? 0 : found->second;
  }
  // "{feeder}:{row}:{column}" for a row below the feeder's count.
  std::string feeder_item_text(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const override {
    if (row >= static_cast<std::uint32_t>(std::max(feeder_rows(feeder), 0))) return {};
    return fmt::format("{}:{}:{}", feeder, row, column);
  }
  void feeder_select(std::int32_t feeder, std::int32_t row) override { feeder_selects.emplace_back(feeder, row); }
  std::string feeder_item_image(std::int32_t feeder, std::uint32_t row, std::uint32_t) const override {
    if (row >= static_cast<std::uint32_t>(std::max(feeder_rows(feeder), 0))) return {};
    if (rows_without_image.contains(row)) return {};
    return fmt::format("image_{}_{}", feeder, row);
  }
  std::optional<std::string_view> feeder_item_icon(std::int32_t feeder, std::uint32_t, std::uint32_t column) const override {
    if (feeder == icon_feeder && column == 1) return "icon";
    return std::nullopt;
  }
  bool owner_draw_key(UiState&, std::int32_t owner_draw, std::uint32_t key) override {
    owner_draw_keys.push_back({owner_draw, key});
    return owner_draw_takes_keys;
  }

  // Answers.
  struct Game {
    bool scoreboard_shown = false;
    bool in_killcam = false;
    bool hud_flag = false;
    bool following = false;
    bool intermission = false;
    std::int32_t time_left = 0;
    std::int32_t live_feed = -1;
    std::int32_t slot = 0;
    std::map<std::uint8_t, MenuValue> player_values;
  };
  std::map<std::string, std::string, std::less<>> dvars;
  std::map<std::string, std::vector<std::string>, std::less<>> choices;  // dvar → the values it offers
  std::map<std::string, std::string> binds;   // key → command
  std::map<std::int32_t, std::int32_t> rows;  // feeder → rows
  std::set<std::string> handled_ui_scripts;
  std::set<std::uint32_t> rows_without_image;  // rows whose image name is empty
  Game game;
  bool shocked = false;
  bool scoped = false;
  bool owner_draw_takes_keys = false;
  std::uint8_t in_game_flag = 0;
  std::int32_t now_ms = 0;
  std::int32_t icon_feeder = -1;  // the feeder whose column 1 shows "icon"
  // Records, oldest first.
  std::vector<std::pair<std::string, std::string>> dvar_writes;
  std::vector<Exec> execs;
  std::vector<std::string> sounds;
  std::vector<std::vector<std::string>> loop_sound_lists;
  std::vector<Response> responses;
  std::vector<UiScriptCall> ui_scripts;
  std::vector<std::pair<std::int32_t, std::int32_t>> feeder_selects;
  std::vector<std::pair<std::string, std::string>> bind_calls;  // an empty command unbinds
  std::vector<OwnerDrawKey> owner_draw_keys;

  // Whether the menus asked anything of the world beyond reading dvars and the clock.
  bool changed_anything() const {
    return !dvar_writes.empty() || !execs.empty() || !sounds.empty() || !responses.empty() || !ui_scripts.empty() ||
           !feeder_selects.empty() || !bind_calls.empty() || !owner_draw_keys.empty();
  }
};

// Gives an item (or, without an item, the menu) the visible expression written as infix text.
inline void give_visible_expr(UiState& ui, std::size_t menu, std::optional<std::size_t> item, std::string_view text) {
  std::optional<MenuExpr> e = expr::compile(ui.menus[menu].name, "visible", entries(text));
  ORVIK_CHECK(e.has_value(), "a test's visible expression compiles");
  if (item) {
    ui.menus[menu].items[*item].exprs[static_cast<std::size_t>(ItemExpr::Visible)] = std::move(e);
  } else {
    ui.menus[menu].visible_expr = std::move(e);
  }
}

}  // namespace ui::testing
