// The input words and the sequences built from them, against a fake client whose console opens on its key.
#include "harness/control/input.h"
#include "harness/control/console.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/control/waits.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;
using testing::FakeClient;
using testing::FakeProgram;
using Words = std::vector<std::string>;

// Members are built in declaration order: the program's script takes the client, and the session
// connects to the program's address and the folder. Destruction runs the other way, so the session
// goes before the program it talks to.
struct Fixture {
  FakeClient client;
  FakeProgram program{testing::client_script(client)};
  testkit::TempDir dir;
  ControlSession session = std::move(*connect(program.address(), dir.path()));
  Words words() const { return testing::request_words(program.requests()); }
};

// A console that opens and closes on `toggle` and on the chat binds, and prints the typed line's echo and
// `answer` when enter is tapped.
FakeClient::Hook console_on(std::string toggle, std::string answer = "") {
  // The hook owns its strings, and typed carries the line from the text request to the later
  // enter, which is why the lambda is mutable.
  return [toggle = std::move(toggle), answer = std::move(answer), typed = std::string()](
             const Json& request, Json& document) mutable -> std::optional<Json> {
    Json& console = document["console"];
    // Fields are only filled in when absent, so a test can preset console lines in the client's
    // document and still find them here.
    if (!console.contains("open")) console["open"] = false;
    if (!console.contains("lines")) console["lines"] = Json::array();
    const std::string cmd = request.value("cmd", "");
    // A chat bind toggles the console whatever the toggle key is, so a test can pass a key name
    // that is not used and still have chat open its field.
    if (cmd == "key" && (request.value("name", "") == toggle || request.value("bind", "").starts_with("chatmode"))) {
      console["open"] = !console["open"].get<bool>();
    } else if (cmd == "text" && console["open"] == true) {
      // Text is taken only while the console is open; a line sent to a closed one leaves no echo
      // and no answer.
      typed = request.value("text", "");
    } else if (cmd == "key" && request.value("name", "") == "enter" && !typed.empty()) {
      // The echo goes in before the answer, the order that a search past the echo relies on.
      // Clearing typed afterwards makes a second enter print nothing.
      console["lines"].push_back("] " + typed);
      if (!answer.empty()) console["lines"].push_back(answer);
      typed.clear();
    }
    return std::nullopt;
  };
}

TEST(ControlInput, KeysButtonsPointerAndWheelAreOneRequestEach) {
  Fixture f;
  ASSERT_TRUE(key(f.session, "enter", Action::Tap));
  ASSERT_TRUE(key_bind(f.session, "+scores", Action::Down));
  ASSERT_TRUE(button(f.session, "mouse1", Action::Up));
  ASSERT_TRUE(type_text(f.session, "bots 3"));
  ASSERT_TRUE(mouse_to(f.session, 60.5, 40.5));
  ASSERT_TRUE(mouse_turn(f.session, -409.09, 0.0));
  ASSERT_TRUE(wheel(f.session, -1.0));
  // The lines are compared as raw text, which also pins the ids counting up from 1, the
  // alphabetical member order and numbers such as 0.0 keeping their fraction. A pointer position
  // travels as x and y, a turn as dx and dy.
  const Words lines = {
      R"({"action":"tap","cmd":"key","id":1,"name":"enter"})",
      R"({"action":"down","bind":"+scores","cmd":"key","id":2})",
      R"({"action":"up","cmd":"button","id":3,"name":"mouse1"})",
      R"({"cmd":"text","id":4,"text":"bots 3"})",
      R"({"cmd":"mouse","id":5,"x":60.5,"y":40.5})",
      R"({"cmd":"mouse","dx":-409.09,"dy":0.0,"id":6})",
      R"({"cmd":"wheel","id":7,"y":-1.0})",
  };
  EXPECT_EQ(f.program.lines(), lines);
}

TEST(ControlInput, ARefusedInputIsTheClientsError) {
  Fixture f;
  // A hook that returns a document replaces the fake's own answer, so this refusal reaches the
  // caller with its text unchanged.
  f.client.hook = [](const Json&, Json&) -> std::optional<Json> {
    return Json{{"error", "key needs a name or a bind"}, {"ok", false}};
  };
  const auto pressed = key(f.session, "", Action::Tap);
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error().message, "key needs a name or a bind");
}

TEST(ControlInput, ConsoleCommandOpensTypesRunsAndCloses) {
  Fixture f;
  f.client.hook = console_on("backquote");
  ASSERT_TRUE(console_command(f.session, "set g_speed 190"));
  EXPECT_EQ(f.words(), (Words{"key backquote tap", "wait", "text set g_speed 190", "key enter tap",
                              "key backquote tap", "wait"}));
  const auto requests = f.program.requests();
  // Request 1 is the wait after the first toggle and request 5 the wait after the last, so the
  // same key is checked once for opening and once for closing.
  EXPECT_EQ(requests[1]["state"], (Json{{"console.open", true}}));
  EXPECT_EQ(requests[1]["timeout_ms"], 5000);
  EXPECT_EQ(requests[5]["state"], (Json{{"console.open", false}}));
}

TEST(ControlInput, AConsoleThatDoesNotOpenEndsTheCommand) {
  Fixture f;
  // The console listens to another key than the one tapped, so it stays closed. The command must
  // stop after the failed wait and one look at the console for the message, without typing its
  // text into whatever has the focus.
  f.client.hook = console_on("grave");
  const auto typed = console_command(f.session, "bots 3");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message, R"(the console did not open: not within 5 s; observed {"console.open":false})");
  EXPECT_EQ(f.words(), (Words{"key backquote tap", "wait", "state console"}));
}

TEST(ControlInput, ChatUsesTheTeamOrThePublicBind) {
  for (const bool to_team : {true, false}) {
    SCOPED_TRACE(to_team);
    Fixture f;
    f.client.hook = console_on("none");
    ASSERT_TRUE(chat(f.session, "hello", to_team));
    const std::string bind = to_team ? "key chatmodeteam tap" : "key chatmodepublic tap";
    // Unlike a console command, chat sends no closing tap and no second wait after enter.
    EXPECT_EQ(f.words(), (Words{bind, "wait", "text hello", "key enter tap"}));
  }
  Fixture f;
  // Setting open to false on each request keeps the field closed whichever bind is tapped.
  f.client.hook = [](const Json&, Json& document) -> std::optional<Json> {
    document["console"]["open"] = false;
    return std::nullopt;
  };
  const auto closed = chat(f.session, "hello", true);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message.starts_with("the chat field did not open: not within 5 s")) << closed.error().message;
}

TEST(ControlInput, AConsoleReplyCountsOnlyWhenItIsNew) {
  {
    Fixture f;
    f.client.hook = console_on("backquote", "g_speed is \"190\"");
    EXPECT_TRUE(console_await_reply(f.session, "g_speed", "is \"190\""));
  }
  {
    // The reply was on the console before and the command only echoes: the wait runs out, pausing the
    // client between looks.
    platform::SteppingClock clock(1s);
    // Built by hand instead of with Fixture, because this session needs its own Timing. The clock
    // is declared first since the session keeps using it through the pointer.
    FakeClient client;
    // The old line already holds the text looked for, so a search that ignored what was there
    // before the command would succeed at once.
    client.document = Json{{"console", Json{{"open", false}, {"lines", Json{"g_speed is 190"}}}}};
    client.hook = console_on("backquote");
    FakeProgram program(testing::client_script(client));
    const testkit::TempDir dir;
    auto session = connect(program.address(), dir.path(), Timing{.clock = &clock});
    ASSERT_TRUE(session);
    const auto waited = client_commands::await_reply_line(*session, "g_speed", "190", true, 5s);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message,
              "no new console reply line with \"190\" within 5 s; last lines [\"g_speed is 190\", \"] g_speed\"]");
    const Words words = testing::request_words(program.requests());
    // At least one wait request must lie between the looks; without it the client would get no
    // time to run and print a reply.
    EXPECT_NE(std::find(words.begin(), words.end(), "wait"), words.end());
  }
  {
    // Without skipping the echo, the typed line itself holds the text.
    Fixture f;
    f.client.hook = console_on("backquote");
    // With false the echo counts as a reply: no answer is configured, so the only new line is "]
    // echo 42", which contains 42.
    EXPECT_TRUE(client_commands::await_reply_line(f.session, "echo 42", "42", false, 5s));
  }
}

// The rectangle is any JSON value, so the cases can pass malformed ones.
Json menu_item(std::string menu, std::string name, std::string text, bool visible, Json rect) {
  return Json{{"menu", std::move(menu)}, {"name", std::move(name)}, {"text", std::move(text)},
              {"visible", visible},      {"rect", std::move(rect)}};
}

TEST(ControlInput, MenuItemsAreClickedAtTheirCentre) {
  // The rectangle is x, y, width, height: its centre is 100 + 50/2 = 125 and 200 + 20/2 = 210.
  const Json rect = Json{100, 200, 50, 20};
  struct Case {
    std::string label;
    Json items;
    std::string wanted;
    std::optional<Point> point;
    std::string error;
  };
  // Names and texts match without regard to case. The 101 by 41 item shows that halves survive: 10
  // + 101/2 = 60.5 and 20 + 41/2 = 40.5. In the last case "a" and null become 0, which leaves x 0,
  // y 10, width 20 and height 0, so the centre is 10, 10.
  const Case cases[] = {
      {"the second alternative decides when the first has no match",
       Json{menu_item("main", "", "Quit", true, Json{0, 0, 10, 10}), menu_item("main", "x", "play", true, rect)},
       "Start|Play", Point{125, 210}, ""},
      {"an item of another menu or an invisible one is never clicked",
       Json{menu_item("other", "", "Play", true, rect), menu_item("main", "", "Play", false, rect),
            menu_item("main", "", "Quit", true, rect)},
       "Play", std::nullopt, "main shows no item Play; it shows Play, Quit"},
      {"an empty text matches by the name only",
       Json::array({menu_item("main", "play_button", "", true, Json{10, 20, 101, 41})}), "PLAY_BUTTON", Point{60.5f, 40.5f}, ""},
      {"no name and no text never match",
       Json::array({menu_item("main", "", "", true, rect)}), "Play", std::nullopt, "main shows no item Play; it shows "},
      {"a rectangle of three numbers",
       Json::array({menu_item("main", "", "Play", true, Json{1, 2, 3})}), "Play", std::nullopt,
       R"(Play has no rectangle: {"menu":"main","name":"","rect":[1,2,3],"text":"Play","visible":true})"},
      {"elements that are not numbers count as zero",
       Json::array({menu_item("main", "", "Play", true, Json{"a", 10, 20, nullptr})}), "Play", Point{10, 10}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // The last entry of the open list is the menu on top, so clicks go to main and not to other.
    f.client.document = Json{{"menu", Json{{"open", Json{"other", "main"}}, {"items", c.items}}}};
    const auto clicked = click_menu_item(f.session, c.wanted);
    if (c.point) {
      ASSERT_TRUE(clicked) << clicked.error().message;
      EXPECT_EQ(*clicked, *c.point);
      // The steps separate move, press and release, so that the client runs between them instead
      // of getting all three at once.
      EXPECT_EQ(f.words(), (Words{"state menu", "mouse", "step", "button mouse1 down", "step", "button mouse1 up"}));
      const Json mouse = f.program.requests()[1];
      EXPECT_EQ(mouse["x"], static_cast<double>(c.point->x));
      EXPECT_EQ(mouse["y"], static_cast<double>(c.point->y));
    } else {
      ASSERT_FALSE(clicked);
      EXPECT_EQ(clicked.error().message, c.error);
      // A failed lookup must leave the client untouched: no pointer move and no button follows the
      // state request.
      EXPECT_EQ(f.words(), Words{"state menu"});
    }
  }
}

TEST(ControlInput, NoMenuIsOpen) {
  // The third value has a number on top. It counts as no open menu; the search does not fall back
  // to the main entry below it.
  for (const Json& open : {Json(nullptr), Json::array(), Json{"main", 3}}) {
    SCOPED_TRACE(open.dump());
    Fixture f;
    f.client.document = Json{{"menu", Json{{"open", open}, {"items", Json::array()}}}};
    const auto clicked = click_menu_item(f.session, "Play");
    ASSERT_FALSE(clicked);
    EXPECT_EQ(clicked.error().message, "no menu is open");
  }
}

TEST(ControlInput, ItemsOfOneMenu) {
  // Menu names are compared with case, so "Main" is left out, as is the item whose menu is a
  // number. The invisible item c stays: visibility is left to the caller.
  const Json items = Json{menu_item("main", "a", "", true, nullptr), menu_item("Main", "b", "", true, nullptr),
                          Json{{"menu", 3}}, menu_item("main", "c", "", false, nullptr)};
  const std::vector<Json> found = items_of_menu(items, "main");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["name"], "a");
  EXPECT_EQ(found[1]["name"], "c");
  EXPECT_TRUE(items_of_menu(Json::object(), "main").empty());
  EXPECT_EQ(text_or_name_label(menu_item("m", "name", "Text", true, nullptr)), "Text");
  EXPECT_EQ(text_or_name_label(menu_item("m", "name", "", true, nullptr)), "name");
  // A text that is no string counts as absent, and with no name either the label is empty.
  EXPECT_EQ(text_or_name_label(Json{{"text", 3}}), "");
}

TEST(ControlInput, VisibleLabelsAreTheShownItemsTextsOrNames) {
  // Only the boolean true makes an item visible, so the quoted "true" is dropped; an item with
  // neither text nor name gives no label.
  const Json items = Json::parse(R"([
    {"visible": true, "text": "", "name": "Start"},
    {"visible": false, "text": "Hidden", "name": "h"},
    {"visible": true, "text": "Options", "name": "opt"},
    {"visible": "true", "text": "Quoted"},
    {"visible": true, "text": "", "name": ""}
  ])");
  EXPECT_EQ(visible_labels(items), (std::vector<std::string>{"Start", "Options"}));
  EXPECT_TRUE(visible_labels(Json::object()).empty());
}

}  // namespace
}  // namespace harness::control
