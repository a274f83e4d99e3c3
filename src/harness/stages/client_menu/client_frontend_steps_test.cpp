/*
 * Checks the menu helpers and one whole step against a StepClient whose "menu" and "cvars" state
 * is written by hand. show() lays down the menu state, and the on_click and on_request hooks then
 * change it as a click or an Escape would, so a helper sees its own actions take effect. The
 * tables pair each state with the exact error text expected, with nullopt for success. The error
 * texts are compared whole, so rewording a message in the steps breaks these cases.
 */
#include "harness/stages/client_menu/client_frontend_steps.h"

#include <gtest/gtest.h>

#include "harness/stages/common/testing/step_client.h"

namespace harness::client_frontend {
namespace {

using namespace std::chrono_literals;
using control::Json;
using stage_testing::menu_item;
using stage_testing::StepClient;

// The item is taken by value, so the base item can be reused; a member it already has is
// overwritten, as "visible" is for the hidden button below.
Json item_with(Json item, std::initializer_list<std::pair<const char*, Json>> members) {
  for (const auto& [key, value] : members) item[key] = value;
  return item;
}

// Replaces the whole "menu" object, so nothing from an earlier show() survives: a case that shows
// twice must give "build" again. The members of `more` are written last, beside "open" and
// "items".
void show(StepClient& c, Json open, Json items, Json more = Json::object()) {
  c.edit([&](Json& doc) {
    doc["menu"] = Json{{"open", std::move(open)}, {"items", std::move(items)}};
    for (auto& [key, value] : more.items()) doc["menu"][key] = value;
  });
}

TEST(FrontEndMenus, ServerRowsCountExactlyOrAtLeast) {
  struct Case {
    // Held as JSON and not as a number, because the error has to print -1 and null just as the
    // client reported them.
    Json rows;
    std::uint64_t count;
    bool at_least;
    std::optional<std::string> error;
  };
  // The last two rows hold the edge: -1 is not "at least 0" and null is not 0, so a value that is
  // no count fails even when the wanted count is zero.
  const Case cases[] = {
      {3, 2, true, std::nullopt},
      {2, 2, true, std::nullopt},
      {1, 2, true, "the server list shows 1 rows, not at least 2"},
      {1, 1, false, std::nullopt},
      {2, 1, false, "the server list shows 2 rows, not 1"},
      {-1, 0, true, "the server list shows -1 rows, not at least 0"},
      {nullptr, 0, false, "the server list shows null rows, not 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.dump());
    StepClient client;
    show(client, Json::array({"pc_join_unranked"}), Json::array(), Json{{"server_rows", c.rows}});
    const auto counted = server_rows(client.session, c.count, c.at_least, 5s);
    EXPECT_EQ(counted.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(counted.error().message, *c.error);
    }
  }
}

TEST(FrontEndMenus, HardwareIconsMustSitInDifferentRows) {
  // The defaults, feeder 2 and column 1, are the hardware column; a call that passes other numbers
  // makes a cell the search has to pass over.
  const auto cell = [](std::string material, Json row, int feeder = 2, int col = 1) {
    return Json{{"col", col}, {"feeder", feeder}, {"material", material}, {"row", row}};
  };
  // The first listen cell is in feeder 3 and the second in column 0, so neither counts and the
  // answer is row 4. The dedicated icon has row -1 ahead of row 2.
  const Json icons = Json::array({cell("server_hardware_win_listen", 0, 3), cell("server_hardware_win_listen", 1, 2, 0),
                                  cell("server_hardware_win_listen", 4), cell("server_hardware_win_dedicated", -1),
                                  cell("server_hardware_win_dedicated", 2)});
  EXPECT_EQ(find_icon_row(icons, "server_hardware_win_listen"), 4u);
  // The first matching cell decides, even when its row is no count.
  EXPECT_EQ(find_icon_row(icons, "server_hardware_win_dedicated"), std::nullopt);
  // An object in place of the list gives no row and no failure of its own.
  EXPECT_EQ(find_icon_row(Json::object(), "server_hardware_win_listen"), std::nullopt);

  StepClient same;
  // Both icons are found, but both in row 1, so the wait runs out and the error quotes the list it
  // last saw.
  const Json one_row = Json::array({cell("server_hardware_win_dedicated", 1), cell("server_hardware_win_listen", 1)});
  show(same, Json::array({"pc_join_unranked"}), Json::array(), Json{{"list_icons", one_row}});
  const auto waited = server_list_icons(same.session);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().message, "no distinct dedicated/listen hardware icons drawn: " + one_row.dump());

  StepClient apart;
  show(apart, Json::array({"pc_join_unranked"}), Json::array(),
       Json{{"list_icons", Json::array({cell("server_hardware_win_dedicated", 0), cell("server_hardware_win_listen", 1)})}});
  EXPECT_TRUE(server_list_icons(apart.session));
}

TEST(FrontEndMenus, LiveAndLockedButtons) {
  // The text differs from the label in case and in outer spaces and must still match it, since the
  // "live" case expects check_rows to pass.
  const Json live = menu_item("main_text", "cac", " create a class ", 0, 0);
  const Json locked = item_with(menu_item("main_text", "cac_locked", "Create a Class", 20, 0), {{"decoration", true}});
  const Json hidden = item_with(menu_item("main_text", "cac", "Create a Class", 40, 0), {{"visible", false}});
  const std::vector<std::string> label = {"Create a Class"};
  struct Case {
    std::string name;
    Json items;
    bool opens_target;
    std::optional<std::string> rows_error;
    std::optional<std::string> locked_error;
  };
  // Both checks run on the same items. A live button passes the first and fails the second, a
  // locked one the reverse, and a hidden one fails both because it is neither live nor shown
  // locked.
  const Case cases[] = {
      {"live", Json::array({live}), false, std::nullopt, "main_text shows Create a Class live, not locked"},
      {"locked", Json::array({locked}), false, R"(main_text has no live button for ["Create a Class"])", std::nullopt},
      {"locked but opens", Json::array({locked}), true, R"(main_text has no live button for ["Create a Class"])",
       "clicking the locked Create a Class opened pc_cac_popup"},
      {"hidden", Json::array({hidden}), false, R"(main_text has no live button for ["Create a Class"])",
       "main_text does not show Create a Class locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepClient client;
    show(client, Json::array({"main_text"}), c.items);
    // Only "locked but opens" changes the state on a click, which is how a lock that is merely
    // drawn shows up.
    client.on_click = [&](std::string_view, Json& doc) {
      if (c.opens_target) doc["menu"]["open"] = Json::array({"main_text", "pc_cac_popup"});
    };
    const auto rows = check_rows(client.session, label);
    // Turning the result into an optional text lets one comparison cover success and the exact
    // message.
    EXPECT_EQ(rows ? std::nullopt : std::optional(rows.error().message), c.rows_error);
    const auto lock = create_a_class_locked_without_the_unlock(client.session, "Create a Class", "pc_cac_popup");
    EXPECT_EQ(lock ? std::nullopt : std::optional(lock.error().message), c.locked_error);
  }
}

TEST(FrontEndMenus, ChoicesBuildTextAndTheTopMenu) {
  StepClient client;
  // A value of spaces counts as no setting, while "0" in the next item is a setting; the error
  // must name "vol" alone.
  const Json blank = item_with(menu_item("options_sound", "vol", "Volume", 0, 0), {{"choice", true}, {"value", "  "}});
  const Json set = item_with(menu_item("options_sound", "snd", "Sound", 20, 0), {{"choice", true}, {"value", "0"}});
  // The last name in "open" is the top menu, here options_sound. The build text carries a trailing
  // space on purpose: it is compared exactly, so this must fail.
  show(client, Json::array({"main_options", "options_sound"}), Json::array({blank, set}), Json{{"build", "2.4.113 "}});
  const auto choices = check_choices(client.session, "options_sound");
  ASSERT_FALSE(choices.has_value());
  EXPECT_EQ(choices.error().message, R"(options_sound shows choices without a setting: ["\"vol\" \"Volume\""])");
  EXPECT_EQ(check_choices(client.session, "options_voice").error().message,
            "options_voice is not the top menu (options_sound is)");
  EXPECT_EQ(check_build_text(client.session).error().message, R"(the menus drew build "2.4.113 ", not 2.4.113)");

  show(client, Json::array({"options_sound"}), Json::array({set}), Json{{"build", "2.4.113"}});
  // The menu's name is matched without regard to case.
  EXPECT_TRUE(check_choices(client.session, "OPTIONS_SOUND"));
  EXPECT_TRUE(check_build_text(client.session));

  show(client, Json::array(), Json::array());
  EXPECT_EQ(top_menu(client.session).error().message, "no menu is open: []");
}

TEST(FrontEndMenus, BackToMainEscapesAtMostThreeTimes) {
  struct Case {
    int menus_above;
    bool reached;
  };
  // With no menu above, no Escape may be sent; three menus are the most that can be closed; with
  // four, popup0 is still over main_text after the third Escape.
  for (const Case c : {Case{0, true}, Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.menus_above);
    StepClient client;
    Json open = Json::array({"main_text"});
    for (int i = 0; i < c.menus_above; ++i) open.push_back("popup" + std::to_string(i));
    show(client, open, Json::array());
    int escapes = 0;
    client.on_request = [&](const Json& request, Json& doc) -> std::optional<Json> {
      // Each Escape takes the last name off "open", so one press closes one menu.
      if (request.value("name", "") == "escape") {
        ++escapes;
        doc["menu"]["open"].erase(doc["menu"]["open"].size() - 1);
      }
      return std::nullopt;
    };
    const auto back = back_to_main(client.session);
    EXPECT_EQ(back.has_value(), c.reached);
    EXPECT_EQ(escapes, std::min(c.menus_above, 3));
    if (!c.reached) {
      EXPECT_EQ(back.error().message, R"(main_text was not the top menu within 1 s; open ["main_text","popup0"])");
    }
  }
}

TEST(FrontEndSteps, TheGameModeOrderIsStrict) {
  struct Case {
    std::vector<std::string> cycle;
    std::optional<std::string> error;
  };
  // The second list swaps dm and dom: the first click gives koth as wanted, the second gives dom
  // where dm is due, and the step must stop there.
  const Case cases[] = {
      {{"koth", "dm", "dom", "sd", "sab", "war"}, std::nullopt},
      {{"koth", "dom", "dm", "sd", "sab", "war"},
       R"(Start New Server: the game mode order: ui_netGametypeName is "dom", not "dm")"},
  };
  for (const Case& c : cases) {
    StepClient client;
    // Both items are listed from the start; the one in createserver comes into play once the click
    // on "start" puts that menu on top.
    show(client, Json::array({"main_text"}),
         Json::array({menu_item("main_text", "start", "Start New Server", 0, 0),
                      item_with(menu_item("createserver", "mode", "Game Mode", 20, 0), {{"owner_draw", 245}})}));
    std::size_t next = 0;
    client.edit([](Json& doc) { doc["cvars"] = Json{{"ui_netGametypeName", "war"}}; });
    client.on_click = [&](std::string_view item, Json& doc) {
      if (item == "start") doc["menu"]["open"] = Json::array({"main_text", "createserver"});
      // The remainder wraps the index, so the list is never overrun however often the step clicks.
      if (item == "mode") doc["cvars"]["ui_netGametypeName"] = c.cycle[next++ % c.cycle.size()];
    };
    const auto stepped = step::game_mode_order(client.session);
    EXPECT_EQ(stepped ? std::nullopt : std::optional(stepped.error().message), c.error);
    // The full walk makes three captures, the one that breaks off makes one.
    EXPECT_EQ(client.captures, c.error ? 1 : 3);
  }
}

}  // namespace
}  // namespace harness::client_frontend
