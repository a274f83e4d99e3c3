// The list helpers the stages share, each one pass over its input in the input's order.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/testing/compiler.h"
#include "harness/stages/client_hud/client_hud.h"
#include "harness/stages/client_match/client_flythrough.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/client_menu/client_frontend.h"
#include "harness/stages/client_menu/client_ui.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/net/net_hardening.h"
#include "harness/stages/net_play/script_builtins.h"
#include "harness/stages/selftest/client_input.h"
#include "server/core/client.h"

namespace harness {
namespace {

// Pins three rules: the comparison is strict, the range is half-open, and the results index the
// whole series rather than the part searched.
TEST(ListHelpers, IndicesAboveTheLimitInTheRange) {
  const std::vector<double> series = {5, 20, 16.7, 16.8, 40, 16.7, 99};
  // The values above 16.7 are 20, 16.8, 40 and 99 at indices 1, 3, 4 and 6; the two entries of
  // exactly 16.7, at 2 and 5, stay out.
  EXPECT_EQ(client_match::indices_above(series, 16.7, 0, series.size()), (std::vector<std::size_t>{1, 3, 4, 6}))
      << "a value equal to the limit is no spike";
  // The range covers indices 2, 3 and 4, so 99 at index 6 is not reached, and the hits keep their
  // numbers 3 and 4 instead of restarting at 0.
  EXPECT_EQ(client_match::indices_above(series, 16.7, 2, 5), (std::vector<std::size_t>{3, 4}));
  // With a limit of 0 every value here would count, so the empty result comes from the empty range
  // alone.
  EXPECT_TRUE(client_match::indices_above(series, 0, 3, 3).empty());
}

// Slots 0, 3 and 5 keep the state of a new record and must count as free. Slot 4 is still
// connecting, yet it counts as occupied.
TEST(ListHelpers, OccupiedSlotsInTheRange) {
  std::vector<server::GameClient> clients(7);
  clients[1].connection_state = server::GameClient::kInGame;
  clients[2].connection_state = server::GameClient::kInGame;
  clients[4].connection_state = server::GameClient::kConnecting;
  clients[6].connection_state = server::GameClient::kInGame;
  // Slot 2 is in and slot 6 is out, since the start is inclusive and the end exclusive.
  EXPECT_EQ(net_hardening::occupied_slots(clients, 2, 6), (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(net_hardening::occupied_slots(clients, 0, 7), (std::vector<std::size_t>{1, 2, 4, 6}));
  EXPECT_TRUE(net_hardening::occupied_slots(clients, 3, 4).empty());
}

// The cursor carries the position from call to call, so the order of the expectations is the order
// of the lines. An empty vector means a line without numbers, while nullopt means that no line is
// left.
TEST(ListHelpers, CsvNumbersOneLineACall) {
  client_flythrough::LineCursor lines("1,x,2.5,,3\n 4\n-1e3,+inf,NaN,Infinity,5.\r\n,\nlast");
  // Fields that are not numbers are dropped without leaving a gap: of the five fields, "x" and the
  // empty one vanish and three values remain.
  EXPECT_EQ(client_flythrough::csv_numbers(lines), (std::vector<double>{1, 2.5, 3}));
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{}) << "no trimming: \" 4\" is no number";
  // This line is compared element by element because NaN is not equal to itself, so comparing
  // whole vectors would fail even on the right result.
  const auto words = client_flythrough::csv_numbers(lines);
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(words->size(), 5u);
  EXPECT_EQ((*words)[0], -1000);
  EXPECT_EQ((*words)[1], HUGE_VAL);
  EXPECT_TRUE(std::isnan((*words)[2]));
  EXPECT_EQ((*words)[3], HUGE_VAL);
  EXPECT_EQ((*words)[4], 5) << "the carriage return before the line feed is not part of the last field";
  // The line holding a lone comma has two empty fields, which still makes it a line and not the
  // end of the input.
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{});
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{}) << "\"last\" is a line without numbers";
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::nullopt);

  client_flythrough::LineCursor ended("7\n");
  EXPECT_EQ(client_flythrough::csv_numbers(ended), std::vector<double>{7});
  EXPECT_EQ(client_flythrough::csv_numbers(ended), std::nullopt) << "no empty line after the last line feed";
}

// t_assert is defined in both files, and the other file comes first in the set, so a lookup by
// name alone could return the wrong function.
TEST(ListHelpers, HarnessFunctionIdsFromTheHarnessFileOnly) {
  const auto program = gsc::testing_compiler::compile_set(
      {{"other.gsc", "t_assert() {} t_only_other() {}"}, {"harness.gsc", "t_channels() {}\nT_Assert() {}\nt_draw() {}"}});
  ASSERT_TRUE(program.has_value()) << gsc::testing_compiler::error_list(program.error());
  // The result is matched to this list by position: five names give five entries, with nullopt
  // where the harness file has no such function.
  const std::string_view names[] = {"t_draw", "t_only_other", "t_assert", "t_channels", "t_missing"};
  const auto ids = script_builtins::harness_function_ids(names, *program);
  ASSERT_EQ(ids.size(), 5u);
  for (const std::size_t i : {0u, 2u, 3u}) {
    ASSERT_TRUE(ids[i].has_value()) << names[i];
    // T_Assert is written with capitals in the source but is found as t_assert and carries that
    // lower-case name in the program.
    EXPECT_EQ(program->functions[*ids[i]].name, names[i]);
    EXPECT_EQ(program->files[program->functions[*ids[i]].file].path, "harness");
  }
  // t_only_other exists in the program, but only in the other file, so it has to come back as
  // missing just like the undefined t_missing.
  EXPECT_EQ(ids[1], std::nullopt);
  EXPECT_EQ(ids[4], std::nullopt);
}

// Both ends belong to the range, so equal ends give one label and a first number above the last
// gives none.
TEST(ListHelpers, SeriesLabelsOverAnInclusiveRange) {
  EXPECT_EQ(client_models::series_labels(1, 3), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(client_models::series_labels(-1, 0), (std::vector<std::string>{"s-1", "s0"}));
  EXPECT_EQ(client_models::series_labels(5, 5), std::vector<std::string>{"s5"});
  EXPECT_TRUE(client_models::series_labels(4, 3).empty());
  EXPECT_EQ(client_models::series_labels(100, 100).front(), "s100");
  // At the largest 64-bit value a loop that counts past the last number would overflow, so the
  // helper has to stop without computing last + 1.
  EXPECT_EQ(client_models::series_labels(INT64_MAX, INT64_MAX).size(), 1u);
}

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// Each JSON sifter over a table: only the boolean counts as a flag, a missing member reads as null, and
// the input's order is kept.
TEST(ListHelpers, RunChecksQuoteWhatFailed) {
  // Only the first step passes. The text "true" and the number 1 are not the boolean true, and the
  // fourth step lacks both its name and its note, so both read as null.
  const Json steps = Json::parse(R"([
      {"step": "open menu", "ok": true, "note": ""},
      {"step": "click play", "ok": false, "note": "no item play"},
      {"step": "quoted", "ok": "true", "note": "a \"string\" ok"},
      {"ok": false},
      {"step": "numeric", "ok": 1, "note": 2}])");
  EXPECT_EQ(client_session::failed_step_list(steps),
            (Texts{R"("click play" ("no item play"))", R"("quoted" ("a \"string\" ok"))", "null (null)",
                   R"("numeric" (2))"}));
  EXPECT_TRUE(client_session::failed_step_list(Json::array()).empty());
  EXPECT_TRUE(client_session::failed_step_list(Json()).empty());

  // The result comes in key order, a before b, although b is written first: nlohmann's default
  // object sorts its keys. A value that is not a text is shown as a question mark.
  EXPECT_EQ(client_session::material_failure_list(Json::parse(R"({"b": 3, "a": "missing", "c": null})")),
            (Texts{"a (missing)", "b (?)", "c (?)"}));

  const Json seen = Json::parse(R"([1, 2, "three", {"n": 4}, 5])");
  const Json drawn = Json::parse(R"([2, {"n": 4}, 5.0])");
  // The object {"n": 4} is matched by content, so it is not missing. The == of nlohmann's JSON
  // takes 5 and 5.0 as equal, so the helper needs a stricter comparison to report 5.
  EXPECT_EQ(client_session::missing_entries(seen, drawn), (std::vector<Json>{1, "three", 5}))
      << "5 and 5.0 are different numbers";
  EXPECT_TRUE(client_session::missing_entries(drawn, drawn).empty());
}

TEST(ListHelpers, ChangedHudFieldsLeaveOkAndIdOut) {
  // ok and id differ between the two objects and must still not show up; score is left out because
  // it is equal.
  const Json before = Json::parse(R"({"ok": true, "id": 3, "score": 10, "team": "axis", "ammo": 30})");
  const Json now = Json::parse(R"({"ok": false, "id": 4, "score": 10, "team": "allies", "ammo": 30.0, "kills": 1})");
  // ammo counts as changed because 30 and 30.0 differ as text. kills is new, so its old value
  // reads as null, and the lines follow the sorted keys.
  EXPECT_EQ(client_hud::changed_fields(now, before),
            (Texts{"ammo=30.0 (was 30)", "kills=1 (was null)", R"(team="allies" (was "axis"))"}));
  EXPECT_TRUE(client_hud::changed_fields(before, before).empty());
  // With no earlier object at all, a field is reported as changed from null.
  EXPECT_EQ(client_hud::changed_fields(Json::parse(R"({"a": [1]})"), Json()), (Texts{"a=[1] (was null)"}));
}

TEST(ListHelpers, PhaseListNamesPhasesOfOneMillisecondOrMore) {
  const std::string_view names[] = {"r_main_draws", "input_ms", "present_ms", "ui_ms", "r_setup"};
  const double values[] = {12.6, 0.9, 1.0, 2.5, 3.5};
  // The output follows this order and not that of the names: 3 gives ui, 0 gives r_main_draws, 1
  // is input at 0.9 and drops out, 2 gives present, 4 gives r_setup.
  const std::size_t order[] = {3, 0, 1, 2, 4};
  const auto value = [&](std::size_t i) { return values[i]; };
  // 2.5 becomes 2 and 3.5 becomes 4 under round-half-to-even, 12.6 becomes 13, and exactly 1.0 is
  // kept. A trailing "_ms" is cut from the names.
  EXPECT_EQ(client_match::phase_list(order, names, value, value),
            (Texts{"ui 2", "r_main_draws 13", "present 1", "r_setup 4"}))
      << "halves round to even, below 1 is left out";
  // NaN fails every ordered comparison, so the filter must keep values that are at least 1;
  // dropping those below 1 would let NaN through.
  const auto nan = [](std::size_t) { return std::nan(""); };
  EXPECT_TRUE(client_match::phase_list(order, names, value, nan).empty()) << "a NaN filter is below 1";
}

TEST(ListHelpers, MenuItemSifters) {
  // Each item differs in one or more members that are absent or of the wrong type, such as "true"
  // as a text or 0 in place of false, to show which sifter insists on a real boolean.
  const Json items = Json::parse(R"([
      {"name": "a", "text": "A", "value": "x", "visible": true, "choice": true, "decoration": false, "menu": "m"},
      {"name": "b", "text": "B", "value": "   ", "visible": true, "choice": false, "decoration": true, "menu": "m"},
      {"name": "c", "value": 3, "visible": "true", "choice": true, "menu": "n"},
      {"name": "d", "text": "D", "visible": true, "choice": true, "decoration": 0, "menu": "m"},
      {"name": "e", "text": "E", "value": "\u00a0", "visible": false, "decoration": false, "menu": "m"}])");
  // A value is blank when it is absent, not a text, or nothing but white space, including the
  // no-break space of item e. Item b is listed with choice false and e with visible false, so
  // neither flag matters here.
  EXPECT_EQ(client_frontend::blank_choice_list(items),
            (Texts{R"("b" "B")", R"("c" null)", R"("d" "D")", R"("e" "E")"}));
  const auto names = [](const std::vector<Json>& kept) {
    Texts out;
    for (const Json& item : kept) out.push_back(item.value("name", "?"));
    return out;
  };
  // Item c drops out because its visible is a text, b because it is no choice, and e because it is
  // not visible.
  EXPECT_EQ(names(client_frontend::visible_choice_items(items)), (Texts{"a", "d"}));
  // An item needs decoration to be the boolean false: c has no such member and d has the number 0,
  // so both are left out.
  EXPECT_EQ(names(client_custom_class::undecorated_items(items)), (Texts{"a", "e"}));
  const Json more = Json::parse(R"([{"name": "f", "menu": "m", "visible": true}, {"name": "g", "menu": "M", "visible": true}])");
  const Json lists[] = {items, Json(), more};
  // The null entry between the two lists is passed over. Item g belongs to "M", which is another
  // menu because case counts, and e is not visible.
  EXPECT_EQ(names(client_custom_class::visible_items_of(lists, "m")), (Texts{"a", "b", "d", "f"}));

  const std::string_view expected[] = {"main", "options", "class"};
  const Json reported = Json::parse(R"([{"menu": "class"}, {"menu": "Main"}, {"menu": 1}, {"name": "options"}])");
  // "Main" does not stand for "main", and {"name": "options"} has no menu member, so two of the
  // three expected menus are missing, in the expected order.
  EXPECT_EQ(client_ui::missing_menus(expected, reported),
            (Texts{"main missing from the report", "options missing from the report"}));
}

TEST(ListHelpers, RawMouseLinesWithoutTheirLineEnds) {
  // A line counts when it starts with "raw mouse" in its first column, so the indented one is
  // dropped. The carriage return is cut, and the last line counts without a line feed.
  EXPECT_EQ(client_input::raw_mouse_lines("pass a\r\nraw mouse source: x11 (informational)\r\n raw mouse\nraw mouse"),
            (Texts{"raw mouse source: x11 (informational)", "raw mouse"}));
  EXPECT_TRUE(client_input::raw_mouse_lines("").empty());
}

}  // namespace
}  // namespace harness
