/*
 * Checks the custom class stage's string look-up, clicks, stat reads and steps, along with small
 * list helpers shared with the neighbouring menu code. The look-up tests write a synthetic install
 * into a temporary directory and read it back. The session tests seed a ConsoleFixture with a JSON
 * state, call one function on its session, then compare the error text or search the requests the
 * fake program recorded; hooks let the fake change its state when a line or request arrives. The
 * helper tests at the end need no session and feed hand-written JSON straight to the functions.
 */
#include "harness/stages/client_menu/client_custom_class.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_console.h"
#include "harness/stages/common/testing/run_document.h"
#include "logging/capture.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"
#include <gmock/gmock.h>
#include <string>
#include <string_view>
#include <vector>
#include "harness/stages/client_menu/client_frontend.h"
#include "harness/stages/client_menu/client_ui.h"

namespace harness::client_custom_class {
namespace {

using Names = std::vector<std::string>;

// MP_RIFLE is not among the strings added here, so it can only come from what standard_install
// already holds; finding it beside the added names shows that one look-up draws on both sources.
TEST(LocalizedStrings, BothZonesAreReadAndNamesKeepTheirCase) {
  const testkit::TempDir dir;
  testkit::SyntheticInstall install = testkit::standard_install();
  install.zone("localized_common_mp").localize("MENU_CREATE_A_CLASS", "Create a Class").localize("MENU_PLAY", "Play now");
  install.write(dir.path());

  const auto strings = localized_strings(dir.path(), Names{"MENU_PLAY", "MP_RIFLE", "MENU_CREATE_A_CLASS"});
  ASSERT_TRUE(strings.has_value()) << strings.error().message;
  EXPECT_EQ(strings->at("MENU_CREATE_A_CLASS"), "Create a Class");
  // The later zone wins a name both hold.
  EXPECT_EQ(strings->at("MENU_PLAY"), "Play now");
  EXPECT_TRUE(strings->contains("MP_RIFLE"));

  // MENU_PLAY is found, but menu_play is a different key because names are compared with case. Two
  // of the three names are absent and the error names the first of them in the order asked.
  const auto folded = localized_strings(dir.path(), Names{"MENU_PLAY", "menu_play", "NOT_THERE"});
  ASSERT_FALSE(folded.has_value());
  EXPECT_EQ(folded.error().message, "the install has no localized string menu_play");
}

// The look-up is asked for no names at all, so an error here can only come from opening the zones,
// not from a name that was not found.
TEST(LocalizedStrings, AZoneThatIsMissingOrDamagedEndsTheLookUp) {
  const testkit::TempDir dir;
  testkit::standard_install().write(dir.path());
  const auto zone_file = dir / "zone/english/localized_common_mp.ff";
  // Guards the path used below: if the install put the zone elsewhere, the write would merely
  // create a stray file and the damaged case would test nothing.
  ASSERT_TRUE(std::filesystem::exists(zone_file));

  dir.write("zone/english/localized_common_mp.ff", "not a fastfile");
  const auto [damaged, events] = logging::capture_events([&] { return localized_strings(dir.path(), Names{}); });
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().message.starts_with("localized_common_mp: ")) << damaged.error().message;
  // Must be an ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "cannot open fastfile");

  std::filesystem::remove(zone_file);
  const auto missing = localized_strings(dir.path(), Names{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "the install has no zone localized_common_mp");
}


using namespace std::chrono_literals;
using control::Json;
using control::testing::ConsoleFixture;

using control::testing::error_of;

// Builds one entry of the menu report. It is visible in all cases and belongs to "changeclass"
// unless told otherwise, which is the menu the click tests have on top; rect is x, y, width,
// height.
Json button(std::string name, std::string text, bool decoration, Json rect, std::string menu = "changeclass") {
  return Json{{"menu", std::move(menu)}, {"name", std::move(name)}, {"text", std::move(text)}, {"visible", true},
              {"decoration", decoration}, {"rect", std::move(rect)}};
}

// The point the click went to, from the fake's requests.
std::optional<std::pair<double, double>> clicked_at(const ConsoleFixture& f) {
  // Stops at the first mouse request. The "" default lets requests without a cmd pass by instead
  // of throwing, and no mouse request at all gives nullopt.
  for (const Json& request : f.program.requests()) {
    if (request.value("cmd", "") == "mouse") return std::pair{request["x"].get<double>(), request["y"].get<double>()};
  }
  return std::nullopt;
}

// Covers the order in which a target is chosen: a button's text, then its name, then the button
// lying under a decoration label with that text.
TEST(CustomClassClicks, TheTargetIsTheTextTheNameOrTheSmallestButtonUnderALabel) {
  struct Case {
    std::string label;
    Json items;
    std::string_view name;
    std::string_view text;
    // Empty when the click must fail, in which case no mouse request may have been sent either.
    std::optional<std::pair<double, double>> point;
  };
  // Points are the centre of the chosen button, not of the label: the label at 100,100 sized 20 by
  // 10 has its centre at 110,105, while cls5 at 90,90 sized 60 by 40 gives 90+30, 90+20 = 120,110.
  // Picking the 400 by 400 panel would give 200,200, and picking "second" would give 110,105, so a
  // wrong choice shows in the numbers. A single item is wrapped with Json::array because bracing
  // one Json value may copy it instead of making a list.
  const Case cases[] = {
      {"by text, trimmed and ignoring case", Json::array({button("a", "  p90 ", false, Json{0, 0, 10, 10})}), "", "P90",
       std::pair{5.0, 5.0}},
      {"by name when no text matches", Json::array({button("SMG", "Machine guns", false, Json{0, 0, 10, 10})}), "smg", "Sub Machine Guns",
       std::pair{5.0, 5.0}},
      {"a decoration label over a button without text",
       Json{button("", "P90", true, Json{100, 100, 20, 10}), button("cls5", "", false, Json{90, 90, 60, 40})}, "", "P90",
       std::pair{120.0, 110.0}},
      {"the smaller of two buttons under the label",
       Json{button("", "P90", true, Json{100, 100, 20, 10}), button("panel", "", false, Json{0, 0, 400, 400}),
            button("cls5", "", false, Json{100, 100, 40, 20})},
       "", "P90", std::pair{120.0, 110.0}},
      {"the first of two of equal area",
       Json{button("", "P90", true, Json{100, 100, 20, 10}), button("first", "", false, Json{100, 100, 40, 20}),
            button("second", "", false, Json{90, 95, 40, 20})},
       "", "P90", std::pair{120.0, 110.0}},
      {"a button of another menu is not live",
       Json{button("", "P90", true, Json{100, 100, 20, 10}), button("other", "", false, Json{0, 0, 400, 400}, "main_text")},
       "", "P90", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The last entry of open is the top menu, so "changeclass" is on top and a button of
    // "main_text" beneath it cannot be clicked.
    ConsoleFixture f({}, Json{{"menu", Json{{"open", Json{"main_text", "changeclass"}}, {"items", c.items}}}});
    // The last argument is the menu expected on top after the click. It is on top already, so the
    // cases turn on the choice of target alone.
    const auto clicked = click_item(f.session, c.name, c.text, "changeclass");
    EXPECT_EQ(clicked.has_value(), c.point.has_value()) << (clicked ? "" : clicked.error().message);
    EXPECT_EQ(clicked_at(f), c.point);
  }
}

// A miss reports decorations too, so the reader can tell a label from a button. The list is dumped
// as a JSON array of strings, which is why the quotes inside each description are escaped once
// more.
TEST(CustomClassClicks, AMissListsWhatTheMenuShows) {
  ConsoleFixture f({}, Json{{"menu", Json{{"open", Json{"changeclass"}},
                                          {"items", Json{button("a", "Assault", false, Json{0, 0, 1, 1}),
                                                         button("", "P90", true, Json{5, 5, 1, 1})}}}}});
  EXPECT_EQ(error_of(click_item(f.session, "cls5", "P91", "changeclass")),
            "\"changeclass\" shows no live button \"P91\" or \"cls5\"; it shows [\"\\\"a\\\"/\\\"Assault\\\" at [0,0,1,1]\", "
            "\"\\\"\\\"/\\\"P90\\\" (decoration) at [5,5,1,1]\"]");
  ConsoleFixture stays({}, Json{{"menu", Json{{"open", Json{"changeclass"}},
                                              {"items", Json::array({button("a", "Assault", false, Json{0, 0, 1, 1})})}}}});
  // The click itself finds its button, but nothing in this fake changes the open menus, so the
  // wait for main_text runs out and the error tells what was clicked.
  const std::string stuck = error_of(click_item(stays.session, "", "Assault", "main_text"));
  EXPECT_TRUE(stuck.starts_with("clicking \"a\"/\"Assault\" of [\"a\"/\"Assault\"]: main_text was not the top menu within 10 s"))
      << stuck;
}

// The seeded cvar stands for what statGetInDvar left behind. Text that is no whole number is
// reported as left over from the command; a readable but different number is reported as a
// mismatch under the label "perk 1".
TEST(CustomClassStats, AStatMustReadBackAsTheWholeNumber) {
  struct Case {
    Json value;
    std::string outcome;
  };
  // A plus sign and surrounding spaces are accepted, while "17x" fails as a whole rather than
  // reading as 17. The JSON number 176 fails although its value is right, because the cvar has to
  // be a string.
  const Case cases[] = {
      {"176", "ok"},
      {"+176", "ok"},
      {" 176 ", "ok"},
      {"175", "perk 1: stat 245 is 175, not 176"},
      {"", "statGetInDvar 245 left zz_stat245 at \"\""},
      {"-", "statGetInDvar 245 left zz_stat245 at \"-\""},
      {"17x", "statGetInDvar 245 left zz_stat245 at \"17x\""},
      {176, "statGetInDvar 245 left zz_stat245 at 176"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    ConsoleFixture f({}, Json{{"cvars", Json{{"zz_stat245", c.value}}}});
    EXPECT_EQ(error_of(read_profile_stat(f.session, 245, 176, "perk 1")), c.outcome);
  }
  // The first stat that differs ends the step: the later ones are not read.
  ConsoleFixture f({}, Json{{"cvars", Json{{"zz_stat241", "13"}, {"zz_stat242", "0"}, {"zz_stat245", "176"}}}});
  EXPECT_EQ(error_of(custom_class_5_holds_the_p90_class(f.session)),
            "custom class 5 holds the P90 class: the primary weapon: stat 241 is 13, not 14");
  // Stat 242 is seeded with "0", but after 241 fails no request may name its cvar.
  for (const Json& request : f.program.requests()) EXPECT_NE(request.value("name", ""), "zz_stat242");
}

// The fake answers the set command by storing the name in lower case. Unlike the text match of a
// click, this comparison heeds case, so "p90" is not "P90".
TEST(CustomClassSteps, TheSlotNameIsReadBackExactly) {
  ConsoleFixture f({.on_line = [](const std::string& line, Json& d) {
                     if (line == "set customclass5 P90") d["cvars"]["customclass5"] = "p90";
                   }},
                   Json{{"menu", Json{{"open", Json{"main_text"}}}}});
  EXPECT_EQ(error_of(name_custom_class_5(f.session)), "name custom class 5: customclass5 is \"p90\"");
}

TEST(CustomClassSteps, EscapeIsTappedUntilTheMainMenuIsOnTop) {
  struct Case {
    Json open;
    std::size_t escapes;
  };
  const Case cases[] = {
      {Json{"main_text"}, 0},
      {Json{"main_text", "pc_cac_popup", "menu_cac_sniper", "sniper_popup_cac_primary", "sniper_attachment_popup_smg"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open.dump());
    // Plays the client's part: each escape request drops the last open menu, and the hook supplies
    // no reply of its own. A tap sent as two escape requests would drop two menus and double the
    // count below.
    ConsoleFixture f({.next = [](const Json& request, Json& d) -> std::optional<Json> {
                       if (request.value("cmd", "") == "key" && request.value("name", "") == "escape") {
                         d["menu"]["open"].erase(d["menu"]["open"].size() - 1);
                       }
                       return std::nullopt;
                     }},
                     Json{{"menu", Json{{"open", c.open}}}});
    ASSERT_EQ(error_of(perk_1_typed(f.session)), "ok");
    std::size_t escapes = 0;
    for (const Json& request : f.program.requests()) escapes += request.value("name", "") == "escape" ? 1 : 0;
    // Five open menus need four taps to leave main_text alone; with main_text already on top there
    // must be none, as one more would close it.
    EXPECT_EQ(escapes, c.escapes);
  }
}

// The open menu is "main", not "main_text", so the very first step fails. The run record must
// still be written and listed, and no screenshot may be claimed.
TEST(CustomClassStage, AFailedStepStillListsTheRunAndNoShot) {
  ConsoleFixture f({}, Json{{"menu", Json{{"open", Json{"main"}}}}, {"client", Json{{"gpu_health", Json::object()}}}});
  const std::filesystem::path folder = f.dir.path();
  // The session is moved into finish and must not be used after this call; the folder was copied
  // out beforehand.
  const StageReport report = finish(std::move(f.session), folder, {});
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "name custom class 5: main_text was not the top menu within 60 s; open [\"main\"]");
  EXPECT_EQ(report.files, std::vector<std::string>{"control-run.json"});
  EXPECT_TRUE(std::filesystem::exists(folder / "control-run.json"));
}

// The document lacks a budget in the first two checks, yet the messages differ: an earlier failure
// is handed on before the HUD is looked at, so it is not hidden by a later one.
TEST(CustomClassSprint, SpawnBudgetOnlyAfterAnEarlierPass) {
  Json document{{"hud", Json{{"sprint_spawn", Json::object()}}}};
  const util::Result<void> earlier = util::fail("the class menu did not open");
  EXPECT_EQ(check_spawn_sprint(earlier, document).error().message, "the class menu did not open");
  EXPECT_EQ(check_spawn_sprint({}, document).error().message, "the HUD reported no sprint budget or its inputs");
  // The sprint_spawn object has the same shape as the hud object of a good run, so that one can be
  // put in its place.
  document["hud"]["sprint_spawn"] = stage_testing::good_run_document()["hud"];
  EXPECT_TRUE(check_spawn_sprint({}, document));
}

// "p90_mp" passes because only the beginning is compared. A null weapon matches nothing, and the
// error at the limit prints the last value seen.
TEST(CustomClassWaitWeapon, PrefixOrTheLastValueAtTheLimit) {
  ConsoleFixture held({}, Json{{"player", Json{{"weapon", "p90_mp"}}}});
  EXPECT_TRUE(wait_weapon(held.session, "p90", 5s));

  ConsoleFixture empty({}, Json{{"player", Json{{"weapon", nullptr}}}});
  const auto missed = wait_weapon(empty.session, "p90", 1s);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().message, "the weapon is Null, not one beginning \"p90\"");
}

}  // namespace
}  // namespace harness::client_custom_class

namespace harness {
namespace {

using ::testing::ElementsAre;
using Json = nlohmann::json;

// Absent name, text or rect are shown as null, and an item without a decoration member is
// described as an ordinary one.
TEST(StageHelpers, MenuItemsAreDescribedByNameTextAndRect) {
  const Json items = Json::parse(R"([
      {"name": "play", "text": "PLAY", "rect": [0, 0, 10, 5], "decoration": false},
      {"text": "logo", "decoration": true},
      {"name": "x"}])");
  EXPECT_THAT(client_custom_class::describe_items(items),
              ElementsAre("\"play\"/\"PLAY\" at [0,0,10,5]", "null/\"logo\" (decoration) at null", "\"x\"/null at null"));
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// The items differ in type as well as value, to pin down how strict each filter is.
TEST(ListHelpers, MenuItemSifters) {
  const Json items = Json::parse(R"([
      {"name": "a", "text": "A", "value": "x", "visible": true, "choice": true, "decoration": false, "menu": "m"},
      {"name": "b", "text": "B", "value": "   ", "visible": true, "choice": false, "decoration": true, "menu": "m"},
      {"name": "c", "value": 3, "visible": "true", "choice": true, "menu": "n"},
      {"name": "d", "text": "D", "visible": true, "choice": true, "decoration": 0, "menu": "m"},
      {"name": "e", "text": "E", "value": "\u00a0", "visible": false, "decoration": false, "menu": "m"}])");
  // Only the value decides: spaces, a no-break space, a number and a missing value all count as
  // blank, whether or not the item is visible or a choice.
  EXPECT_EQ(client_frontend::blank_choice_list(items),
            (Texts{R"("b" "B")", R"("c" null)", R"("d" "D")", R"("e" "E")"}));
  const auto names = [](const std::vector<Json>& kept) {
    Texts out;
    for (const Json& item : kept) out.push_back(item.value("name", "?"));
    return out;
  };
  // The flags must be real booleans: "c" drops out because its visible is the string "true".
  EXPECT_EQ(names(client_frontend::visible_choice_items(items)), (Texts{"a", "d"}));
  // Needs decoration to be exactly false, so "c", which has none, and "d", which has 0, are both
  // left out.
  EXPECT_EQ(names(client_custom_class::undecorated_items(items)), (Texts{"a", "e"}));
  const Json more = Json::parse(R"([{"name": "f", "menu": "m", "visible": true}, {"name": "g", "menu": "M", "visible": true}])");
  // The null in the middle must be skipped without ending the walk, or "f" would be lost; "g"
  // drops out because menu "M" is not "m".
  const Json lists[] = {items, Json(), more};
  EXPECT_EQ(names(client_custom_class::visible_items_of(lists, "m")), (Texts{"a", "b", "d", "f"}));

  const std::string_view expected[] = {"main", "options", "class"};
  const Json reported = Json::parse(R"([{"menu": "class"}, {"menu": "Main"}, {"menu": 1}, {"name": "options"}])");
  // "Main" differs in case, 1 is no string and the last entry has no menu member, so only "class"
  // counts as reported. The result follows the order of the expected names.
  EXPECT_EQ(client_ui::missing_menus(expected, reported),
            (Texts{"main missing from the report", "options missing from the report"}));
}

}  // namespace
}  // namespace harness
