// A UiEnv for tests that records what the menus hand on (dvar writes, console texts with their origin,
// sounds, answers to the server, uiScripts, feeder selections) and answers from plain fields, and a
// stand-in expression evaluator that gives each expression, by name, the value a test sets.
//
//   ui::testing::RecordingEnv env;
//   env.dvars["ui_netSource"] = "2";
//   ui::run_command(ui, env, menu, std::nullopt, {"exec", "say hi"});
//   EXPECT_EQ(env.execs, (std::vector<ui::testing::Exec>{{"say hi", ui::TextOrigin::Stock}}));
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/env.h"
#include "client/ui/expr.h"
#include "client/ui/state.h"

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

class RecordingEnv : public UiEnv {
 public:
  bool game_flag_a() const override { return flag_a; }
  bool game_flag_b() const override { return flag_b; }
  std::string dvar_text(std::string_view name) const override {
    const auto found = dvars.find(name);
    return found == dvars.end() ? std::string() : found->second;
  }
  // Writes land in `dvars` too, so a later read sees them.
  void set_dvar(std::string_view name, std::string_view value) override {
    dvar_writes.emplace_back(name, value);
    dvars.insert_or_assign(std::string(name), std::string(value));
  }
  void exec_text(std::string_view text, TextOrigin origin) override { execs.push_back({std::string(text), origin}); }
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  void script_menu_response(std::string_view menu, std::string_view response) override {
    responses.push_back({std::string(menu), std::string(response)});
  }
  bool ui_script(UiState&, std::string_view name, std::span<const std::string> args) override {
    ui_scripts.push_back({std::string(name), {args.begin(), args.end()}});
    return handled_ui_scripts.contains(std::string(name));
  }
  std::uint8_t in_game() const override { return in_game_flag; }
  std::int32_t time_ms() const override { return now_ms; }
  std::int32_t feeder_rows(std::int32_t feeder) const override {
    const auto found = rows.find(feeder);
    return found == rows.end() ? 0 : found->second;
  }
  void feeder_select(std::int32_t feeder, std::int32_t row) override { feeder_selects.emplace_back(feeder, row); }

  // Answers.
  std::map<std::string, std::string, std::less<>> dvars;
  std::map<std::int32_t, std::int32_t> rows;  // feeder → rows
  std::set<std::string> handled_ui_scripts;
  bool flag_a = false;
  bool flag_b = false;
  std::uint8_t in_game_flag = 0;
  std::int32_t now_ms = 0;
  // Records, oldest first.
  std::vector<std::pair<std::string, std::string>> dvar_writes;
  std::vector<Exec> execs;
  std::vector<std::string> sounds;
  std::vector<Response> responses;
  std::vector<UiScriptCall> ui_scripts;
  std::vector<std::pair<std::int32_t, std::int32_t>> feeder_selects;
};

// Each expression's value by its name; an expression without one is the integer 1.
class FakeEvaluator final : public expr::Evaluator {
 public:
  MenuValue eval(const MenuExpr& e, const UiState&, const UiEnv&) const override {
    const auto found = values.find(e.name);
    return found == values.end() ? MenuValue(std::int32_t{1}) : found->second;
  }
  std::map<std::string, MenuValue, std::less<>> values;
};

// Gives an item (or, without an item, the menu) a visible expression the fake evaluator knows by `name`.
inline void give_visible_expr(UiState& ui, std::size_t menu, std::optional<std::size_t> item, std::string name) {
  MenuExpr e{{}, std::move(name)};
  if (item) {
    ui.menus[menu].items[*item].exprs[static_cast<std::size_t>(ItemExpr::Visible)] = std::move(e);
  } else {
    ui.menus[menu].visible_expr = std::move(e);
  }
}

}  // namespace ui::testing
