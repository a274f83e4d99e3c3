/*
 * Checks the state document through its public entry points, with a fake set of host parts and a
 * frame fixture in place of a real window, GPU and game. The StateFixture tests change the app,
 * the parts or the input state, build a document again and compare its JSON. The Probes tests need
 * no host: they fill a ProbeFacts by hand and ask probe_value for the text. Several expectations
 * depend on the steps before them, since one test often moves through several states of the same
 * fixture.
 */
#include <gtest/gtest.h>

#include "client/app/control_ops.h"
#include "client/app/testing/control_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/input/cvar.h"
#include "client/input/dispatch.h"

namespace app {
namespace {

using devctrl::Json;

// Owns the app and the parts that each AppHost refers to. A host is made anew for each call, so
// changes to the members show in the next document.
struct StateFixture : ::testing::Test {
  // The input state refers to its command dispatcher by pointer, so one is set before a test uses
  // the state.
  StateFixture() { parts.state.commands = &input::shared_dispatcher(); }
  host::AppHost host() { return host::AppHost{fixture.app, parts}; }
  Json section(std::string_view name) {
    const std::string_view words[] = {name};
    const Json document = host::build_state(host(), words);
    // One requested name has to give exactly one key, also when its value is null.
    EXPECT_EQ(document.size(), 1u);
    return document[std::string(name)];
  }

  testing::FrameFixture fixture;
  testing::FakeParts parts;
};

// Null covers three cases here: a name nobody knows, a game section without a game, and a known
// name in the wrong case.
TEST_F(StateFixture, UnknownSectionsAreNull) {
  EXPECT_EQ(host::state(host(), "nothing").dump(), R"({"nothing":null})");
  EXPECT_EQ(host::state(host(), "player").dump(), R"({"player":null})");  // no game
  parts.in_game = true;
  // Only now does the query have something to return: the fake game answers from this map once
  // in_game is set.
  parts.fake_game.sections["player"] = Json::object({{"health", 100}});
  EXPECT_EQ(host::state(host(), "player").dump(), R"({"player":{"health":100}})");
  EXPECT_EQ(host::state(host(), "Client").dump(), R"({"Client":null})");
}

// No list of names asks for the default document. "gfx" and "cgame" are not in it and have to be
// asked for by name.
TEST_F(StateFixture, DefaultDocumentHasEverySectionInByteOrder) {
  const Json document = host::state(host(), std::nullopt);
  std::vector<std::string> names;
  for (const auto& [name, value] : document.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"binds", "client", "console", "cvars", "draw", "entities", "events",
                                             "fx", "hud", "look", "menu", "net", "player", "render", "scoreboard",
                                             "sound", "view", "voice", "watch"}));
}

// When several reasons hold, the order decides: focus, then the pointer, then in_mouse. The last
// case fails all three and still reads "unfocused".
TEST_F(StateFixture, LookGateTakesTheFirstReason) {
  struct Case {
    bool focused;
    bool locked;
    std::optional<std::string_view> in_mouse;
    Json gate;
  };
  // A missing in_mouse counts as 0, but "nan" does not and leaves the gate open.
  const Case cases[] = {
      {false, false, "1", "unfocused"},   {true, false, "1", "pointer free"}, {true, true, std::nullopt, "in_mouse 0"},
      {true, true, "0", "in_mouse 0"},    {true, true, "1", nullptr},         {true, true, "nan", nullptr},
      {false, true, std::nullopt, "unfocused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gate.dump());
    parts.state = input::new_state();
    // Erased so that a case without a value runs with the dvar missing, whatever new_state puts in
    // the table.
    parts.state.dvars.erase("in_mouse");
    parts.state.focused = c.focused;
    parts.state.pointer_locked = c.locked;
    if (c.in_mouse) input::cvar::set(parts.state.dvars, "in_mouse", *c.in_mouse, false);
    EXPECT_EQ(section("client")["look_gate"], c.gate);
  }
}

// Before a map is current the name comes from the start options; once current_map is set, that one
// is shown.
TEST_F(StateFixture, ClientBeforeAMapUsesTheStartOptions) {
  fixture.app.options.map = "mp_tiny";
  fixture.app.options.backend = "vulkan";
  // The fixture's clock moves only when told to, which makes the exact 2.5 seconds below possible.
  fixture.clock.advance(std::chrono::milliseconds(2500));
  Json client = section("client");
  EXPECT_EQ(client["map"], "mp_tiny");
  EXPECT_EQ(client["load"], nullptr);
  EXPECT_EQ(client["out"], nullptr);
  EXPECT_EQ(client["backends"], "vulkan");
  EXPECT_EQ(client["size"], Json::array({1280, 720}));
  EXPECT_DOUBLE_EQ(client["seconds"].get<double>(), 2.5);
  EXPECT_EQ(client["gpu"], nullptr);
  EXPECT_EQ(client["gpu_health"], Json::object({{"device_losses", Json::array()}, {"errors", Json::array()}}));

  fixture.app.current_map = "mp_ruins";
  fixture.app.level_entry = nlohmann::ordered_json{{"map", "mp_ruins"}, {"load_ms", 120}};
  // The error is set once but has to show in both documents built below, although building each of
  // them calls take_errors.
  fixture.gpu->errors = {"validation"};
  // The description reaches the "gpu" key through the host's parts, apart from the running GPU
  // that supplies the errors.
  parts.gpu = render::gpu::GpuDescription{.name = "llvmpipe",
                                          .backend = "vulkan",
                                          .driver = "mesa",
                                          .device_type = "cpu",
                                          .features = {},
                                          .max_texture_dimension_2d = 8192,
                                          .max_bind_groups = 8};
  client = section("client");
  EXPECT_EQ(client["map"], "mp_ruins");
  EXPECT_EQ(client["load"]["load_ms"], 120);
  EXPECT_EQ(client["gpu"]["name"], "llvmpipe");
  EXPECT_EQ(client["gpu_health"]["errors"], Json::array({"validation"}));
  EXPECT_EQ(section("client")["gpu_health"]["errors"], Json::array({"validation"}));  // kept, not taken twice
}

// A quarter turn in radians reads as 90 degrees, within a tolerance because the conversion is done
// in floats.
TEST_F(StateFixture, ViewAspectAndAngles) {
  fixture.app.pose.yaw = 1.5707963f;
  fixture.app.running->surface.configuration.width = 800;
  // A height of 0 stands for a surface without area; it is divided as 1, so the aspect equals the
  // width.
  fixture.app.running->surface.configuration.height = 0;
  Json view = section("view");
  EXPECT_NEAR(view["yaw"].get<double>(), 90.0, 1e-4);
  EXPECT_EQ(view["aspect"].get<double>(), 800.0);
  // The surface keeps its 800 by 0, so 1.6 can only come from the forced aspect.
  fixture.app.forced_aspect = 1.6f;
  EXPECT_FLOAT_EQ(section("view")["aspect"].get<float>(), 1.6f);
  fixture.app.pose.pitch = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(section("view")["pitch"], nullptr);
}

// Messages survive without menus while the rest of the console is null. Both sources, messages and
// console lines, are checked for masking, in the two forms a password can take there: a listed
// dvar and an echoed `set`.
TEST_F(StateFixture, MenusDownLeaveTheConsoleMessages) {
  input::print_console(parts.state, "bound");
  input::print_console(parts.state, "    A   rcon_password \"hunter2\"");  // a dvarlist line
  EXPECT_EQ(section("menu"), nullptr);
  EXPECT_EQ(section("hud"), nullptr);
  Json console = section("console");
  EXPECT_EQ(console["open"], false);
  EXPECT_EQ(console["lines"], nullptr);
  ASSERT_EQ(console["messages"].size(), 2u);
  EXPECT_EQ(console["messages"][0], "bound");
  EXPECT_EQ(console["messages"][1].get<std::string>().find("hunter2"), std::string::npos);

  parts.menus = true;
  parts.console_view = {.open = true, .field = "/say", .lines = {"] set rcon_password hunter2", "hello"}};
  console = section("console");
  EXPECT_EQ(console["open"], true);
  EXPECT_EQ(console["field"], "/say");
  ASSERT_EQ(console["lines"].size(), 2u);
  EXPECT_EQ(console["lines"][0].get<std::string>().find("hunter2"), std::string::npos);
  EXPECT_EQ(console["lines"][1], "hello");
  // The joined text is built from the masked lines, so it is compared with the first line as the
  // document shows it and not as it was typed.
  EXPECT_EQ(console["text"], console["lines"][0].get<std::string>() + "\nhello");
}

// The sizes pin the two name lists: a name added to or dropped from either has to be matched here.
// Without a game the key "gun" is still there, with null.
TEST_F(StateFixture, NamedSectionsGfxAndCgame) {
  const Json gfx = section("gfx");
  EXPECT_EQ(gfx.size(), 30u);
  const Json cgame = section("cgame");
  EXPECT_EQ(cgame.size(), 17u);
  EXPECT_EQ(cgame["gun"], nullptr);
}

// Adds one subject after another to the same facts: menus, then the game, the renderer and the
// film. Each probe has to stay without an answer until all that it needs is there.
TEST(Probes, AnswerOnlyWhileTheirSubjectExists) {
  host::ProbeFacts facts;
  facts.menus = host::MenuProbes{.fps_text = std::nullopt, .hud2d = true, .centre_time = 1500};
  // The main menu: no game.
  EXPECT_EQ(probe_value(facts, "gun"), std::nullopt);
  EXPECT_EQ(probe_value(facts, "eyebob"), std::nullopt);
  EXPECT_EQ(probe_value(facts, "levelfade"), std::nullopt);
  EXPECT_EQ(probe_value(facts, "crosshair_alpha"), std::nullopt);
  EXPECT_EQ(probe_value(facts, "hud2d"), "1");
  EXPECT_EQ(probe_value(facts, "fps"), "0");
  EXPECT_EQ(probe_value(facts, "fpstext"), "");
  EXPECT_EQ(probe_value(facts, "centertime"), "1500");
  EXPECT_EQ(probe_value(facts, "GUN"), std::nullopt);

  // Headless: nothing of the menus.
  const host::ProbeFacts headless;
  for (const std::string_view name : {"fps", "fpstext", "subtitle", "centertime", "hud2d"}) {
    EXPECT_EQ(probe_value(headless, name), std::nullopt) << name;
  }

  // The props: their count, the stopped count, then the struck prop's moving flag ("-" before a strike).
  facts.game = host::GameProbes{.gun = 1, .props = {3, 7, std::nullopt}, .eye_bob = 0.2f};
  EXPECT_EQ(probe_value(facts, "gun"), "1");
  EXPECT_EQ(probe_value(facts, "props"), "3 7 -");
  // The strike fills only the third field; the two counts stay as they were.
  facts.game->props.struck_moving = 1;
  EXPECT_EQ(probe_value(facts, "props"), "3 7 1");
  facts.game->props = {.count = 3, .stopped = 8, .struck_moving = 0};
  EXPECT_EQ(probe_value(facts, "props"), "3 8 0");
  EXPECT_EQ(probe_value(facts, "eyebob"), "1");
  EXPECT_EQ(probe_value(facts, "crosshair_alpha"), "hidden");
  facts.menus->crosshair_alpha = 0.5f;
  EXPECT_EQ(probe_value(facts, "crosshair_alpha"), "0.50");
  // Brightness needs both the renderer and the film: with the renderer alone there is no answer,
  // and with a base of 0.1 the 0.3 reads "0.20".
  facts.renderer = host::RendererProbes{.shock = 2, .fullbright = 1, .brightness = 0.3f};
  EXPECT_EQ(probe_value(facts, "brightness"), std::nullopt);  // film settings not read yet
  facts.film = host::FilmProbes{.brightness_base = 0.1f, .sample = {1, 0, 0.5f}};
  EXPECT_EQ(probe_value(facts, "brightness"), "0.20");
  EXPECT_EQ(probe_value(facts, "film_sample"), "1.00 0.00 0.50");
  EXPECT_EQ(probe_value(facts, "shock"), "2");
}

// The short form "in 500" belongs to a fade that starts low and is at full volume after 300 ms. A
// volume of 0.5 by then, a start of 0.7 or a missing sample each give the long form.
TEST(Probes, LevelFadeForms) {
  struct Case {
    host::LevelFadeSample fade;
    std::string_view text;
  };
  const Case cases[] = {
      {{500, 0.2f, 1.0f}, "in 500"},
      {{500, 0.2f, 0.5f}, "500ms start 0.20 after_300ms Some(0.5)"},
      {{500, 0.7f, 1.0f}, "500ms start 0.70 after_300ms Some(1)"},
      {{500, 0.2f, std::nullopt}, "500ms start 0.20 after_300ms None"},
      // A volume that has barely risen is still written in plain decimals, never with an exponent.
      {{500, 0.2f, 0.00001f}, "500ms start 0.20 after_300ms Some(0.00001)"},
  };
  for (const auto& c : cases) {
    host::ProbeFacts facts;
    facts.game = host::GameProbes{.level_fade = c.fade};
    EXPECT_EQ(probe_value(facts, "levelfade"), c.text);
  }
}

}  // namespace
}  // namespace app
