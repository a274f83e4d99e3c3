// An ExprEnv for tests that answers from plain fields and counts what it was asked, so a test can tell
// which operation a function reached and with what. Texts print in failures through PrintTo.
//
//   ui::testing::FakeExprEnv env;
//   env.dvars["ui_x"] = "12abc";
//   EXPECT_EQ(ui::expr::eval(*e, env), ui::MenuValue(std::int32_t{12}));
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <set>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "client/ui/expr/expr.h"
#include "util/ascii.h"

namespace ui {

inline void PrintTo(const Text& text, std::ostream* out) { *out << "Text('" << text.view() << "')"; }

namespace testing {

class FakeExprEnv : public ExprEnv {
 public:
  std::string dvar_text(std::string_view name) const override {
    ++asked["dvar_text"];
    const auto found = dvars.find(name);
    return found == dvars.end() ? std::string() : found->second;
  }
  std::optional<LocalValue> local_var(std::string_view name) const override {
    const auto found = locals.find(util::to_lower(name));
    if (found == locals.end()) return std::nullopt;
    return found->second;
  }
  std::int32_t elapsed_ms() const override { return elapsed; }
  bool menus_up() const override { return flags.contains("menus_up"); }
  bool shell_shocked() const override { return flags.contains("shell_shocked"); }
  bool scope_shown() const override { return flags.contains("scope_shown"); }
  bool scoreboard_shown() const override { return flags.contains("scoreboard_shown"); }
  bool in_killcam() const override { return flags.contains("in_killcam"); }
  MenuValue player_value(std::uint8_t kind) const override {
    const auto found = player.find(kind);
    return found == player.end() ? MenuValue(std::int32_t{0}) : found->second;
  }
  bool hud_flag() const override { return flags.contains("hud_flag"); }
  // Team t's score is 100 + t, its name "TEAM_" + t.
  MenuValue team_value(std::uint8_t team, bool name) const override {
    if (name) return Text(fmt::format("TEAM_{}", team));
    return std::int32_t{100 + team};
  }
  bool menu_is_open(std::string_view name) const override { return open_menus.contains(util::to_lower(name)); }
  // Stat i is i * 2, but for those `stats` holds.
  std::int32_t stat_value(std::int32_t index) const override {
    stat_reads.push_back(index);
    const auto found = stats.find(index);
    return found == stats.end() ? index * 2 : found->second;
  }
  // Every index from 0 is a stat, unless a test says fewer.
  std::int64_t stat_count() const override { return stat_list_length; }
  // "localized" strings by key; a key without one is itself. The pattern's "&&i" and "&i" take argument i.
  std::string localize_args(std::span<const LocalizeArg> args) const override {
    if (args.empty()) return {};
    const auto resolve = [&](const LocalizeArg& a) {
      if (!a.localize) return a.text;
      const auto found = localized.find(a.text);
      return found == localized.end() ? a.text : found->second;
    };
    std::string text = resolve(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
      for (const std::string& marker : {fmt::format("&&{}", i), fmt::format("&{}", i)}) {
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
          text.replace(at, marker.size(), resolve(args[i]));
        }
      }
    }
    return text;
  }
  std::string table_lookup(std::string_view table, std::int32_t search_column, std::string_view text,
                           std::int32_t result_column) const override {
    lookups.emplace_back(std::string(table), search_column, std::string(text), result_column);
    return fmt::format("{}[{}={}].{}", table, search_column, text, result_column);
  }
  std::int32_t time_left() const override { return time_left_ms; }
  bool feed_live(std::int32_t feed) const override { return feed == live_feed; }
  std::string gametype_text() const override { return "Team Deathmatch"; }
  std::string gametype_name() const override { return "war"; }
  std::string score_limit_text() const override { return "Score 75"; }
  std::int32_t player_list_value(std::int32_t row) const override { return row * 10; }
  bool following() const override { return flags.contains("following"); }
  std::string key_for_command(std::string_view command) const override { return fmt::format("KEY({})", command); }
  bool slot_flag(std::int32_t slot) const override { return slot == live_slot; }
  float hud_fade(std::uint8_t element) const override { return 0.25f * static_cast<float>(element + 1); }
  bool intermission() const override { return flags.contains("intermission"); }
  std::int32_t reserved_zero() const override { return 0; }

  std::map<std::string, std::string, std::less<>> dvars;
  std::map<std::string, LocalValue, std::less<>> locals;  // lower-case names
  std::map<std::string, std::string, std::less<>> localized;
  std::map<std::uint8_t, MenuValue> player;
  std::map<std::int32_t, std::int32_t> stats;
  std::int64_t stat_list_length = std::int64_t{1} << 31;
  std::set<std::string, std::less<>> flags;       // the names of the operations that answer true
  std::set<std::string, std::less<>> open_menus;  // lower case
  std::int32_t elapsed = 0;
  std::int32_t time_left_ms = 0;
  std::int32_t live_feed = -1;
  std::int32_t live_slot = 0;
  // What was asked.
  mutable std::map<std::string, int, std::less<>> asked;
  mutable std::vector<std::int32_t> stat_reads;
  mutable std::vector<std::tuple<std::string, std::int32_t, std::string, std::int32_t>> lookups;
};

}  // namespace testing
}  // namespace ui
