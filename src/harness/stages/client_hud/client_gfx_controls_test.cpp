// The controls, effect steps and check steps of the client-gfx stage against a fake client reduced to its state document.
#include <chrono>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/logcheck/logcheck.h"
#include "harness/stages/client_hud/client_gfx.h"
#include "harness/stages/client_hud/client_gfx_steps.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/common/testing/step_client.h"
#include "logging/consumer.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::client_gfx {
namespace {

using namespace std::chrono_literals;
using control::Json;
using Words = std::vector<std::string>;

// The shared step fake, with the document's sections set by the test and its requests read as words.
struct Controlled : stage_testing::StepClient {
  // Each section of `document` replaces the fake's own; the console keeps its open flag unless given.
  void set(const Json& document) {
    // The copy is section by section and not a deep merge: setting "cgame" to one key drops the
    // other keys that section held, while sections the test does not name stay as the fake had
    // them.
    edit([&](Json& d) {
      for (const auto& [name, value] : document.items()) d[name] = value;
      // A test that gives only the console's lines has just replaced the whole section, and the
      // open flag went with it. It is put back as closed; a flag the test gave itself is left
      // alone.
      if (!d["console"].contains("open")) d["console"]["open"] = false;
    });
  }
  // There is one hook, so a second call replaces the first. BloodClient installs its effects
  // through here, and a test that calls on() for such a client would switch them off. A hook that
  // answers nullopt leaves the request to the fake's usual answer.
  void on(OnRequest hook) { on_request = std::move(hook); }
  // The requests in the order they were sent, each as a short text such as "button mouse2 down",
  // "text set cg_drawgun 0" or "state cgame". Tests count these or compare the whole list.
  Words words() const { return control::testing::request_words(program.requests()); }
};

TEST(ClientGfxControls, ValuesMatchWordByWord) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool match;
  };
  // The tolerance is 0.005: 0.5 and 0.504 differ by 0.004 and match, 0.5 and 0.51 by 0.01 and do
  // not, -0.002 and 0.002 by 0.004 and do. "inf" fails against itself because both words read as
  // floats and must then be finite; equal bytes do not save it. "1" against "one" has only one
  // number, so the bytes decide. Blanks and tabs only part the words, and two empty texts have no
  // words to differ in.
  const Case cases[] = {
      {"1 1 1", "1.000 1.000 1.000", true}, {"0.5", "0.504", true},   {"0.5", "0.51", false},
      {"1 2", "1 2 3", false},              {"inf", "inf", false},    {"nan", "nan", false},
      {"on", "on", true},                   {"on", "On", false},      {"", "", true},
      {"  2\t3 ", "2 3", true},             {"1", "one", false},      {"-0.002", "0.002", true},
  };
  for (const Case& c : cases) {
    // The debug form quotes and escapes the texts, so a tab or an empty text can be told apart in
    // a failure's trace.
    SCOPED_TRACE(fmt::format("{:?} {:?}", c.a, c.b));
    EXPECT_EQ(values_match(c.a, c.b), c.match);
  }
}

TEST(ClientGfxControls, StateTextsAndTheirComparisons) {
  Controlled f;
  // "count" is a JSON number on purpose: a state value has to be a text, so even a wanted "12"
  // finds it unavailable.
  f.set({{"gfx", {{"aa", "4"}, {"aa_max", "8"}, {"shadows", "8"}, {"low", "3"}, {"float", "4.0"}, {"neg", "-8"},
                  {"aspect", "1.777"}, {"count", 12}}},
         {"cgame", {{"drawfps", "1"}}}});
  struct Case {
    std::string_view key;
    std::string_view wanted;
    std::string_view failure;
  };
  // In "4+" the last plus marks a minimum: 8 passes, 3 does not, and "4.0" fails because it is no
  // whole number. In "+8+" the first plus is a sign, so the minimum is 8. "-1+" sets no minimum,
  // since 8 would have met it. "max" is replaced by the client's own "aa_max" before the
  // comparison, which is why the failure names "8". 1.777 against 1.78 is off by 0.003 and
  // matches.
  const Case cases[] = {
      {"shadows", "4+", ""},
      {"low", "4+", R"(gfx low is "3", want "4+")"},
      {"float", "4+", R"(gfx float is "4.0", want "4+")"},
      {"neg", "4+", R"(gfx neg is "-8", want "4+")"},
      {"shadows", "+8+", ""},
      {"shadows", "-1+", R"(gfx shadows is "8", want "-1+")"},
      {"aspect", "1.78", ""},
      {"aa", "max", R"(gfx aa is "4", want "8")"},
      {"count", "12", "gfx.count is unavailable (12)"},
      {"gone", "1", "gfx.gone is unavailable (null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.key, c.wanted));
    // Asked through the second name, which forwards to expect_gfx, so one loop covers both.
    const auto held = gfx_state(f.session, c.key, c.wanted);
    if (c.failure.empty()) {
      EXPECT_TRUE(held.has_value()) << held.error().message;
    } else {
      EXPECT_EQ(held.error().message, c.failure);
    }
  }
  EXPECT_TRUE(expect_cgame(f.session, "drawfps", "1"));
  // values_match would take "1" and "1.0" as equal. The cgame check compares bytes, so a change in
  // how cgame writes a number is a failure here.
  EXPECT_EQ(expect_cgame(f.session, "drawfps", "1.0").error().message, R"(cgame drawfps is "1", want "1.0")");
}

TEST(ClientGfxControls, CvarsWithoutATextValueReadEmpty) {
  Controlled f;
  // A value of the wrong type and a cvar that is not there read alike, as the empty text. So r_num
  // fails against "2" although it holds the number 2, and wanting "" passes for a cvar that does
  // not exist.
  f.set({{"cvars", {{"r_gamma", "1.0"}, {"r_num", 2}}}});
  EXPECT_TRUE(expect_cvar(f.session, "r_gamma", "1"));
  EXPECT_EQ(expect_cvar(f.session, "r_num", "2").error().message, R"(r_num is "", want "2")");
  EXPECT_EQ(expect_cvar(f.session, "r_none", "0").error().message, R"(r_none is "", want "0")");
  EXPECT_TRUE(expect_cvar(f.session, "r_none", ""));
}

TEST(ClientGfxControls, DevOpsAreOneRequestAnsweredOk) {
  Controlled f;
  // Only the op "nope" is refused; "hitflesh" falls through to the fake's usual ok answer.
  f.on([](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("op", "") == "nope") return Json{{"ok", false}, {"error", "unknown dev op nope"}};
    return std::nullopt;
  });
  EXPECT_TRUE(dev_op(f.session, "hitflesh", ""));
  EXPECT_EQ(dev_op(f.session, "nope", "1").error().message, "unknown dev op nope");
  const auto requests = f.program.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The empty argument is still sent as a key. The id is the session's own running number, so 1
  // also shows that nothing was sent before the op.
  EXPECT_EQ(requests[0], (Json{{"cmd", "dev"}, {"op", "hitflesh"}, {"arg", ""}, {"id", 1}}));
}

TEST(ClientGfxControls, ConsoleLinesAreWaitedForAndRefused) {
  // The first line is an echo, the second the client's own answer. "set r_fullbright" occurs only
  // in the echo and "write protected" only in the answer, so the rows below can tell whether an
  // echo was counted.
  const Json lines = Json::array({"] set r_fullbright 1", "r_fullbright is write protected", "Ready"});
  struct Case {
    std::string_view text;
    bool skip_echo;
    std::chrono::nanoseconds window;
    std::string_view failure;
    std::size_t reads;
  };
  // The last column follows from a read at 0 and one after each wait of 0.1 s, up to the first
  // read past the deadline. For 500 ms those are the reads at 0, 0.1 ... 0.5 s, six of them, and
  // the one at 0.6 s that gives up: 7. For 2.5 s it is 26 and one more, 27; for a window of 0 it
  // is 2.
  const Case cases[] = {
      {"write protected", true, 5s, "", 1},
      {"r_fullbright 1", false, 0s, "", 1},
      // The typed command's echo never answers the wait.
      // The fake's clock moves only with the waits: a read exactly at the deadline is not past it yet.
      {"set r_fullbright", true, 500ms, R"(no console line with "set r_fullbright" within 0.5 s)", 7},
      {"missing", true, 0s, R"(no console line with "missing" within 0 s)", 2},
      {"missing", true, 2500ms, R"(no console line with "missing" within 2.5 s)", 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new client for each row, so that its clock and its list of requests start empty and the
    // reads can be counted exactly.
    Controlled f;
    f.set({{"console", {{"lines", lines}}}});
    const auto seen = wait_console_line(f.session, c.text, c.skip_echo, c.window);
    if (c.failure.empty()) {
      EXPECT_TRUE(seen.has_value()) << seen.error().message;
    } else {
      EXPECT_EQ(seen.error().message, c.failure);
    }
    const Words words = f.words();
    // Each look at the console is one "state console" request, so their number is the number of
    // reads.
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(words, "state console")), c.reads);
  }
  Controlled f;
  f.set({{"console", {{"lines", lines}}}});
  // The failure quotes the whole offending line, not just the text searched for, so the reader
  // sees what the client printed.
  EXPECT_EQ(cl_noprint(f.session, "protected").error().message,
            R"(the console shows "r_fullbright is write protected")");
  EXPECT_TRUE(cl_noprint(f.session, "hidden"));
}

TEST(ClientGfxControls, SetAndCaptureTogglesAndTakesTheSettingBack) {
  Controlled f;
  f.set({{"cgame", {{"drawgun", "1"}}}});
  // Stands in for cgame following the cvar: the state key changes only when exactly these lines
  // are typed, so a sequence that types something else fails its own check.
  f.on_console = [](std::string_view line, Json& document) {
    if (line == "set cg_drawgun 0") document["cgame"]["drawgun"] = "0";
    if (line == "set cg_drawgun 1") document["cgame"]["drawgun"] = "1";
  };
  ASSERT_TRUE(set_and_capture(f.session, "drawgun", "1", "0", "set cg_drawgun 0", "set cg_drawgun 1", std::nullopt));
  const Words words = f.words();
  EXPECT_EQ(std::ranges::count(words, "text set cg_drawgun 0"), 1);
  EXPECT_EQ(std::ranges::count(words, "text set cg_drawgun 1"), 1);
  // The last request reads cgame again after the restoring line, so success means the setting was
  // seen to come back and not merely that the line was typed.
  EXPECT_EQ(words.back(), "state cgame");

  // A setting that does not take stops the sequence before the restoring line.
  Controlled stuck;
  // No console hook here: the line is typed but "drawgun" stays "1", so the check after the set
  // line fails.
  stuck.set({{"cgame", {{"drawgun", "1"}}}});
    EXPECT_EQ(set_and_capture(stuck.session, "drawgun", "1", "0", "set cg_drawgun 0", "set cg_drawgun 1", "no-gun")
                .error()
                .message,
            R"(cgame drawgun is "1", want "0")");
  const Words stuck_words = stuck.words();
  EXPECT_EQ(std::ranges::count(stuck_words, "text set cg_drawgun 1"), 0);
  // The picture has a name in this call, yet none is taken: the value is checked before the
  // capture, so a picture never shows a setting that did not hold.
  EXPECT_EQ(std::ranges::count(stuck_words, "capture"), 0);
}

TEST(ClientGfxControls, ButtonsAndKeysAreHeldAndReleased) {
  Controlled f;
  ASSERT_TRUE(press_button(f.session, "mouse2"));
  ASSERT_TRUE(fire_once(f.session));
  ASSERT_TRUE(eye_bob(f.session));
  // The whole list is compared, so order matters too. press_button sends down and up with no wait
  // between them; the other two put a wait between press and release, and eye_bob releases w
  // before it presses s.
  EXPECT_EQ(f.words(), (Words{"button mouse2 down", "button mouse2 up", "button mouse1 down", "wait",
                              "button mouse1 up", "key w down", "wait", "key w up", "key s down", "wait", "key s up"}));
  const auto requests = f.program.requests();
  // Index 3 is the wait between mouse1 down and up, after the two requests of mouse2 and the press
  // itself. Index 6 is the wait while w is held.
  EXPECT_EQ(requests[3]["timeout_ms"], 1000);
  EXPECT_EQ(requests[6]["timeout_ms"], 1500);
}

TEST(ClientGfxControls, PlaysAreCountedSinceTheMark) {
  Controlled f;
  // Three kinds of count: a plain one, a negative one and a text. The last two must read as 0
  // plays and not stop the check.
  f.set({{"fx", {{"played", {{"bullet_impact_flesh", 3}, {"shell_eject", -2}, {"odd", "4"}}}}}});
  struct Case {
    std::string_view name;
    Json mark;
    std::uint64_t wanted;
    std::string_view failure;
  };
  // Plays are the count now less the count in the mark: 3 - 1 = 2. The difference stops at 0, so a
  // mark of 5 gives 0 rather than wrapping round to a huge unsigned number. A name the mark lacks
  // counts from 0, and a negative mark is taken as 0, giving 3 and not 4. An effect the client
  // never listed has played 0 times.
  const Case cases[] = {
      {"bullet_impact_flesh", {{"bullet_impact_flesh", 1}}, 2, ""},
      {"bullet_impact_flesh", {{"bullet_impact_flesh", 5}}, 0, ""},
      {"bullet_impact_flesh", Json::object(), 3, ""},
      {"bullet_impact_flesh", {{"bullet_impact_flesh", -1}}, 3, ""},
      {"bullet_impact_flesh", {{"bullet_impact_flesh", 1}}, 1,
       "bullet_impact_flesh played 2 times since the mark, want 1"},
      {"shell_eject", Json::object(), 0, ""},
      {"odd", Json::object(), 0, ""},
      {"bullet_impact_noblood", Json::object(), 1, "bullet_impact_noblood played 0 times since the mark, want 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.name, c.mark.dump()));
    const auto held = expect_fx_played(f.session, c.mark, c.name, c.wanted);
    if (c.failure.empty()) {
      EXPECT_TRUE(held.has_value()) << held.error().message;
    } else {
      EXPECT_EQ(held.error().message, c.failure);
    }
  }
}

TEST(ClientGfxControls, JoiningStopsAtTheFirstMenuThatDoesNotOpen) {
  Controlled f;
  // Only the main menu is ever open, so the wait for the team menu must run out its 90 s on the
  // fake's clock.
  f.set({{"menu", {{"open", Json::array({"main"})}}}});
  const auto joined = join_match(f.session);
  ASSERT_FALSE(joined.has_value());
  // Only the start of the message is pinned; what follows it may carry details of the wait.
  EXPECT_TRUE(joined.error().message.starts_with("the team menu did not open: not within 90 s")) << joined.error().message;
  EXPECT_EQ(f.words().front(), "wait");
  // No click may be sent before the menu is seen, since it would land on whatever else is on the
  // screen.
  EXPECT_EQ(std::ranges::count(f.words(), "click"), 0);
}

TEST(ClientGfxEffects, AFragSuicidesStockErrorIsKnownByItsLines) {
  // The text has the things the reader must pass over: banners of stars, a carriage return, blanks
  // around the message and an empty line before the place.
  const std::string stock =
      "******* script runtime error *******\r\n  cannot cast undefined to bool  \n\n"
      "at maps\\mp\\gametypes\\_missions::ch_kills line 545\n*******\n";
  struct Case {
    std::string_view name;
    Json entry;
    bool is_stock;
  };
  // Both halves must fit. The place is compared with its line number, so 546 is another error. In
  // "another error first" the stock message is still in the text, but it is not the first line
  // past the banners. Lines before the place that do not begin with "at ", even one shorter than
  // that prefix, are passed over. The text is the entry's second element, so an entry of one
  // element or with its text first is not recognised.
  const Case cases[] = {
      {"banner, error, blank, place", Json::array({1, stock}), true},
      {"another line", Json::array({1, std::string(stock).replace(stock.find("545"), 3, "546")}), false},
      {"another error first", Json::array({1, "undefined is not an array\n" + stock}), false},
      {"short and foreign lines before the place",
       Json::array({1, "cannot cast undefined to bool\nab\ncalled from x\nat maps\\mp\\gametypes\\_missions::ch_kills "
                       "line 545"}),
       true},
      {"no place", Json::array({1, "cannot cast undefined to bool\n"}), false},
      {"only banners", Json::array({1, "*******\n*******"}), false},
      {"text first", Json::array({stock, 1}), false},
      {"one element", Json::array({stock}), false},
      {"no array", Json(stock), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_frag_suicide_error(c.entry), c.is_stock);
  }
}

// A log line exactly as the log writer writes it.
std::string written(logging::Level level, std::string_view target, std::string_view message,
                    std::initializer_list<logging::Field> fields) {
  // The time is fixed, so the line is the same in each run.
  const logging::Event event(level, target, message, std::span<const logging::Field>(fields.begin(), fields.size()),
                             std::chrono::system_clock::time_point(std::chrono::seconds(1798000000)));
  // The line is copied into a string because the event is local and ends with this function.
  return std::string(event.line());
}

// One error, as the listen server's script state, a match's client report and the logs of a stage carry
// it: each of their readers takes it for a frag suicide's stock error, or none does.
TEST(ClientGfxEffects, EveryReaderKnowsAFragSuicidesStockErrorAlike) {
  struct Case {
    std::string_view what;
    std::string message;
    std::string site;
    bool stock;
  };
  const Case cases[] = {
      {"the stock error", "cannot cast undefined to bool", "maps\\mp\\gametypes\\_missions::ch_kills line 545", true},
      {"the next line", "cannot cast undefined to bool", "maps\\mp\\gametypes\\_missions::ch_kills line 546", false},
      {"another error there", "cannot cast undefined to int", "maps\\mp\\gametypes\\_missions::ch_kills line 545",
       false},
      {"another script", "cannot cast undefined to bool", "maps\\mp\\gametypes\\_globallogic::ch_kills line 545",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first reader gets the message and the place inside one text, with banners, as a script
    // state entry holds them.
    const Json entry =
        Json::array({0, "******* script runtime error *******\n" + c.message + "\n\nat " + c.site + "\n*******\n"});
    EXPECT_EQ(is_frag_suicide_error(entry), c.stock);

    const Json site = {{"message", c.message}, {"at", c.site}};
    // The second reader gets them as separate fields. The same site is listed twice but one
    // suicide is counted, and the answer is 1: suicides cap the number of errors excused.
    EXPECT_EQ(client_match::frag_suicide_errors({{"script_error_sites", {site, site}}, {"stats", {{"frag_suicides", 1}}}}),
              c.stock ? 1u : 0u);

    testkit::TempDir dir;
    // The third reader meets the error as two log lines of different targets and levels, with the
    // message after a prefix in one and in the "cause" field of the other. Both have to be
    // recognised.
    dir.write("logs/a.log",
              written(logging::Level::Error, "server::server", "script runtime error: " + c.message,
                      {{"seen", 1}, {"at", c.site}}) +
                  written(logging::Level::Warn, "orvik::listen", "script error on the listen server",
                          {{"cause", c.message}, {"at", c.site}}));
    const logcheck::LogScan scan = logcheck::scan_log(dir.path(), "client-gfx", logcheck::general_rows(), false);
    // The two lines go the same way together: for the stock error none is unexpected and two
    // counts appear, for another error both are unexpected and nothing is counted. A rule that
    // knew only one of the two forms would leave 1 here.
    EXPECT_EQ(scan.unexpected.size(), c.stock ? 0u : 2u);
    EXPECT_EQ(scan.counts.size(), c.stock ? 2u : 0u);
  }
}

TEST(ClientGfxEffects, ScriptErrorsAreExcusedOnlyByFragSuicides) {
  const Json stock = Json::array(
      {0, "cannot cast undefined to bool\nat maps\\mp\\gametypes\\_missions::ch_kills line 545"});
  const Json other = Json::array({0, "bad index\nat maps\\mp\\_utility::x line 3"});
  struct Case {
    std::string_view name;
    Json script;
    std::string_view failure;
  };
  // The part all failures share; the rows give only the numbers before it.
  const std::string_view kTail = "; not the stock ch_kills error behind a counted frag suicide";
  // The first number is all errors, the second those left unexcused: the total less the smaller of
  // stock errors and suicides. Two stock errors and one suicide leave 2 - 1 = 1. One stock and one
  // other error leave 1 even with five suicides, because a suicide excuses nothing but a stock
  // error. A missing or negative count excuses none, and an "errors" value that is no list counts
  // as no errors.
  const Case cases[] = {
      {"nothing at all", Json::object(), ""},
      {"two stock, one suicide", {{"errors", {stock, stock}}, {"frag_suicides", 1}},
       "2 script errors on the listen server, 1"},
      {"two stock, two suicides", {{"errors", {stock, stock}}, {"frag_suicides", 2}}, ""},
      {"another error", {{"errors", {stock, other}}, {"frag_suicides", 5}}, "2 script errors on the listen server, 1"},
      {"no suicide count", {{"errors", {stock}}}, "1 script errors on the listen server, 1"},
      {"a negative count", {{"errors", {stock}}, {"frag_suicides", -1}}, "1 script errors on the listen server, 1"},
      {"errors no list", {{"errors", "many"}, {"frag_suicides", 0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Controlled f;
    // Answers the server request with the row's script state; the row is copied into the hook, so
    // the hook does not depend on the loop variable.
    f.on([script = c.script](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") == "server") return script;
      return std::nullopt;
    });
    const auto judged = script_errors(f.session);
    if (c.failure.empty()) {
      EXPECT_TRUE(judged.has_value()) << judged.error().message;
    } else {
      EXPECT_EQ(judged.error().message, fmt::format("{}{}", c.failure, kTail));
    }
    // The whole request is compared, so a change to its op or to what it asks for shows up here.
    EXPECT_EQ(f.program.requests().at(0), (Json{{"cmd", "server"}, {"op", "state"}, {"what", "script"}, {"id", 1}}));
  }
}

TEST(ClientGfxEffects, DistortionCopiesTheCaptureAfterThePass) {
  Controlled f;
  const std::filesystem::path shot = f.dir.write("shots/after-distortion.png", std::string_view("png bytes"));
  // A capture that does not ask for the moment after the distortion pass is refused, so the step
  // can only succeed if its request names that pass. The hook holds the path by reference, and the
  // path must outlive its use.
  f.on([&](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") != "capture") return std::nullopt;
    if (request.value("after", "") != "distortion") return Json{{"ok", false}, {"error", "no such pass"}};
    return Json{{"path", shot.string()}};
  });
  ASSERT_TRUE(distortion(f.session, "distort-on"));
  // The picture keeps its bytes but takes the name the caller gave, in the session's folder,
  // whatever the client called its own file.
  EXPECT_EQ(testkit::read_text(f.dir / "distort-on.png"), "png bytes");

  // An ok answer without a path is a failure of its own. The message shows the whole reply; its id
  // of 2 also shows that the first distortion cost a single request.
  f.on([](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "capture") return Json::object();
    return std::nullopt;
  });
  EXPECT_EQ(distortion(f.session, "distort-off").error().message, R"(no capture path: {"id":2,"ok":true})");

  // The client names a file that does not exist, so the copy fails. The message has both paths and
  // the system's own reason.
  const std::filesystem::path gone = f.dir / "gone.png";
  f.on([&](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "capture") return Json{{"path", gone.string()}};
    return std::nullopt;
  });
  EXPECT_EQ(distortion(f.session, "distort-off").error().message,
            fmt::format("{} -> {}: No such file or directory", gone.string(), (f.dir / "distort-off.png").string()));
}

// A client whose dev "hitflesh" plays the effects `on_hit` names for the blood setting the console last set,
// and whose impacts list grows by one entry a hit.
struct BloodClient {
  Controlled f;
  // Read afresh at each hit, so a test may replace it after construction, as the blood limit test
  // does.
  std::function<std::vector<std::string>(const Json& cvars)> on_hit;
  std::vector<std::string> bot_lines;

  // Two of the hooks set below hold a pointer to this object, so a client must stay where it was
  // built: a copy or a moved one would still act on the first.
  explicit BloodClient(std::function<std::vector<std::string>(const Json& cvars)> hit) : on_hit(std::move(hit)) {
    // The entry "old" is there before the step starts. A note that shows it has failed to leave
    // out the impacts from before the mark.
    f.set({{"fx", {{"impacts", Json::array({"old"})}, {"played", Json::object()}}}, {"cvars", Json::object()}});
    f.on_console = [](std::string_view line, Json& document) {
      const std::string_view set = "set ";
      if (!line.starts_with(set)) return;
      // For "set cg_blood 0" the blank is found at 12: the name is the 8 characters from 4,
      // "cg_blood", and the value all that follows the blank, "0".
      const std::size_t blank = line.find(' ', set.size());
      document["cvars"][std::string(line.substr(set.size(), blank - set.size()))] = std::string(line.substr(blank + 1));
    };
    // Keeps the lines sent to the listen server in order, so a test can see that the bots were
    // stilled first and released last.
    f.on_server = [this](const Json& request, Json&) {
      bot_lines.push_back(request.value("line", ""));
      return Json{{"ok", true}};
    };
    f.on([this](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") == "dev" && request.value("op", "") == "hitflesh") {
        Json& fx = document["fx"];
        // The impact is recorded for each hit, even when on_hit names no effect, so the number of
        // impacts shows hits and "played" shows what was drawn.
        fx["impacts"].push_back(Json{{"surface", "flesh"}});
        // An effect may be played for the first time, so a missing count starts at 0.
        for (const std::string& name : on_hit(document["cvars"])) fx["played"][name] = fx["played"].value(name, 0) + 1;
      }
      return std::nullopt;
    });
  }
};

TEST(ClientGfxEffects, BloodAndBrassFollowTheSettings) {
  // Blood counts as on until the console has set cg_blood, and exactly one of the two effects
  // plays for a hit.
  const auto honest = [](const Json& cvars) {
    return std::vector<std::string>{cvars.value("cg_blood", "1") == "0" ? "bullet_impact_noblood" : "bullet_impact_flesh"};
  };
  BloodClient good(honest);
  std::vector<std::string> notes;
  const auto held = blood_and_brass(good.f.session, notes, "blood and brass");
  ASSERT_TRUE(held.has_value()) << held.error().message;
  // Two new impacts, one for the hit with blood off and one with it on, and no "old". This client
  // never plays a shell effect, so the check with cg_brass 0 holds as well.
  EXPECT_EQ(notes, (std::vector<std::string>{"blood and brass\n impacts: "
                                        R"([{"surface":"flesh"},{"surface":"flesh"}])"}));
  EXPECT_EQ(good.bot_lines, (std::vector<std::string>{"set bot_idle 1", "set bot_idle 0"}));
  const Words words = good.f.words();
  // The setting is put back after the shot that was fired without shells.
  EXPECT_EQ(std::ranges::count(words, "text set cg_brass 1"), 1);
  EXPECT_EQ(std::ranges::count(words, "button mouse1 down"), 1);

  // Both effects for one hit with blood off: the check fails, and the note and the bots' release still come.
  BloodClient both([](const Json&) { return std::vector<std::string>{"bullet_impact_noblood", "bullet_impact_flesh"}; });
  notes.clear();
  // The hit with blood off comes first. Its no-blood effect played once as wanted, then the flesh
  // effect is found at 1 where 0 was wanted, and the body ends there with a single impact.
  EXPECT_EQ(blood_and_brass(both.f.session, notes, "blood and brass").error().message,
            "bullet_impact_flesh played 1 times since the mark, want 0");
  EXPECT_EQ(notes, (std::vector<std::string>{"blood and brass\n impacts: "
                                        R"([{"surface":"flesh"}])"}));
  EXPECT_EQ(both.bot_lines, (std::vector<std::string>{"set bot_idle 1", "set bot_idle 0"}));
  // The step never got as far as turning blood on, which shows that the failure stopped the body
  // and only the clean-up ran after it.
  EXPECT_EQ(std::ranges::count(both.f.words(), "text set cg_blood 1"), 0);
}

TEST(ClientGfxEffects, BloodLimitHoldsBackRepeatsWithinItsWindow) {
  // The limit by the client's clock: a hit counts when cg_bloodLimitMsec has passed since the last shown. The
  // client answers the request lines that reached it once a frame: on a slow one, a turn of the channel for
  // each request would put the third hit 2.2 s after the first, past the window that must hold it back.
  struct Case {
    const char* name;
    std::chrono::milliseconds frame;
  };
  // The slow row is the demanding one: hits sent as separate turns would each cost a frame of 330
  // ms, and the time between them would grow past the window.
  const Case cases[] = {{"frames that take no time", 0ms}, {"three frames a second", 330ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives outside the client because the hook below holds it by reference, and it is declared
    // first so that it outlasts the client.
    std::optional<std::chrono::nanoseconds> last_shown;
    // Starts with a hook that plays nothing: the real one needs the client's clock, which exists
    // only once the client is built.
    BloodClient client([&](const Json&) { return std::vector<std::string>{}; });
    client.on_hit = [&](const Json& cvars) -> std::vector<std::string> {
      const bool limited = cvars.value("cg_bloodLimit", "0") == "1";
      const auto window = std::chrono::milliseconds(std::stoi(cvars.value("cg_bloodLimitMsec", "330")));
      const auto now = client.f.clock.now();
      // A hit held back does not move last_shown. The window runs from the last hit that was
      // shown, so a quick row of hits cannot push it along for ever.
      if (limited && last_shown && now - *last_shown < window) return {};
      last_shown = now;
      return {"bullet_impact_flesh"};
    };
    // Each read by the client costs one frame of its clock. Requests that reach it together are
    // taken in one read and share that cost.
    client.f.program.on_read([&client, frame = c.frame] { client.f.clock.advance(frame); });
    std::vector<std::string> notes;
    const auto held = blood_limit(client.f.session, notes, "blood limit");
    ASSERT_TRUE(held.has_value()) << held.error().message;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("blood limit\n impacts: [")) << notes[0];
    const Words words = client.f.words();
    // Hits sent for the whole step; one left out or sent twice changes the number.
    EXPECT_EQ(std::ranges::count(words, "dev"), 6);
    // The very last request is the line that frees the bots, so the one before it must be the read
    // of the impacts.
    EXPECT_EQ(words[words.size() - 2], "state fx");  // the impacts read after the settings went back
    EXPECT_EQ(client.bot_lines.back(), "set bot_idle 0");
  }

  // A client without a limit shows every hit: the second check fails.
  BloodClient unlimited([](const Json&) { return std::vector<std::string>{"bullet_impact_flesh"}; });
  // With no limit both hits of the second check are shown, 2 where 1 was wanted. The note is still
  // added, as after any failed check.
  std::vector<std::string> notes;
  EXPECT_EQ(blood_limit(unlimited.f.session, notes, "blood limit").error().message,
            "bullet_impact_flesh played 2 times since the mark, want 1");
  EXPECT_EQ(notes.size(), 1u);
}

TEST(ClientGfxEffects, AFailedFirstBotCommandEndsTheStepAtOnce) {
  Controlled f;
  // Refuses the first thing the step does, holding the bots still.
  f.on([](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "server") return Json{{"ok", false}, {"error", "no listen server"}};
    return std::nullopt;
  });
  std::vector<std::string> notes;
  EXPECT_EQ(blood_and_brass(f.session, notes, "blood and brass").error().message, "no listen server");
  EXPECT_TRUE(notes.empty());
  // One request and no note: nothing had been changed yet, so there is nothing to clean up and no
  // mark to count impacts from.
  EXPECT_EQ(f.program.requests().size(), 1u);
}

TEST(ClientGfxSteps, EveryStepOfTheSequenceHasABody) {
  // These steps run code of their own instead of a list of actions, so their list is expected to
  // be empty.
  const std::set<std::string_view> own_bodies = {"registered defaults", "blood and brass", "blood limit"};
  std::set<std::string_view> seen;
  std::vector<std::size_t> script_checks;
  const auto sequence = step_sequence();
  // An assert, because the fixed indices further down would read past the end of a shorter
  // sequence.
  ASSERT_EQ(sequence.size(), 40u);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    const std::string_view step = sequence[i];
    // The script check is the one name that may come more than once, so it is kept out of the test
    // for repeated names and its places are noted, counted from 1.
    if (step == kScriptErrors) {
      script_checks.push_back(i + 1);
      continue;
    }
    SCOPED_TRACE(step);
    EXPECT_TRUE(seen.insert(step).second) << "named twice";
    // Reads as "the list is empty exactly for the steps with their own body". An ordinary step
    // without actions fails, and so does a step named above that has gained some.
    EXPECT_NE(step_actions(step).empty(), !own_bodies.contains(step));
  }
  // The second of them is the last step of the 40, so errors from any step after the first check
  // are still seen.
  EXPECT_EQ(script_checks, (std::vector<std::size_t>{12, 40}));
  EXPECT_EQ(sequence.front(), "main menu");
  EXPECT_EQ(sequence[5], "Start New Server");
  EXPECT_EQ(sequence[38], "laser post light");
  for (const ToggleRow& row : kToggles) EXPECT_FALSE(step_actions(row.step).empty()) << row.step;
}

// A client whose cvars hold the registered defaults, with one changed.
Json defaults_with(std::string_view name, std::string_view value) {
  Json cvars = Json::object();
  // Built from the same table the step checks, so a new row needs no change here.
  for (const CvarDefault& row : kRegisteredDefaults) cvars[std::string(row.name)] = std::string(row.value);
  // An empty name leaves the defaults as they are.
  if (!name.empty()) cvars[std::string(name)] = std::string(value);
  return {{"cvars", cvars}, {"cgame", {{"window_position", "40 60"}}}};
}

TEST(ClientGfxSteps, RegisteredDefaultsStopAtTheFirstChangedCvar) {
  {
    Controlled f;
    f.set(defaults_with("", ""));
    std::vector<std::string> notes;
    ASSERT_TRUE(run_step(f.session, notes, "registered defaults"));
    ASSERT_EQ(f.session.steps().size(), 1u);
    EXPECT_EQ(f.session.steps()[0]["ok"], true);
  }
  Controlled f;
  // The window position is changed as well, yet the failure names the cvar: cvars are judged
  // before cgame's value.
  Json document = defaults_with("r_sunflare_max_size", "1800");
  document["cgame"]["window_position"] = "40.0 60.0";
  f.set(document);
  std::vector<std::string> notes;
  // run_step puts the step's name before the message it returns, while the note kept in the step
  // record is the bare message.
  EXPECT_EQ(run_step(f.session, notes, "registered defaults").error().message,
            R"(registered defaults: r_sunflare_max_size is "1800", want "2500")");
  const Words words = f.words();
  EXPECT_EQ(words.size(), 34u);  // the rows up to the changed one, nothing after it
  EXPECT_EQ(f.session.steps()[0]["note"], R"(r_sunflare_max_size is "1800", want "2500")");

  Controlled moved;
  Json at = defaults_with("", "");
  at["cgame"]["window_position"] = "40.0 60.0";
  moved.set(at);
  // The position is compared byte for byte; as numbers "40.0 60.0" and "40 60" would be equal.
  EXPECT_EQ(run_step(moved.session, notes, "registered defaults").error().message,
            R"(registered defaults: cgame window_position is "40.0 60.0", want "40 60")");
}

TEST(ClientGfxSteps, RefusalsMustBePrintedByTheClient) {
  // A client that only echoes what is typed: the echo is no refusal.
  Controlled silent;
    std::vector<std::string> notes;
  EXPECT_EQ(run_step(silent.session, notes, "values the dvars refuse").error().message,
            R"(values the dvars refuse: no console line with "'22' is not a valid value for dvar 'snd_khz'" within 5 s)");

  Controlled refusing;
  // For "set snd_khz 22" the name starts at 4 and the value at 12, so the name has 12 - 1 - 4 = 7
  // characters. The printed line is "'22' is not a valid value for dvar 'snd_khz'".
  refusing.on_console = [](std::string_view line, Json& document) {
    const std::size_t name = line.find(' ') + 1;
    const std::size_t value = line.find(' ', name) + 1;
    document["console"]["lines"].push_back(fmt::format("'{}' is not a valid value for dvar '{}'", line.substr(value),
                                                       line.substr(name, value - 1 - name)));
    // Another line follows each refusal, so a wait that looked only at the newest line would miss
    // it.
    document["console"]["lines"].push_back("later line");
  };
  EXPECT_TRUE(run_step(refusing.session, notes, "values the dvars refuse"));
}

// A first match whose bots kill the person: "gun" reads 0 in his death view, 1 while he lives. Every write of
// the step is refused with its line; the bots' lines are kept.
struct FirstMatch {
  Controlled f;
  std::vector<std::string> bot_lines;
  explicit FirstMatch(bool alive) {
    const Json cvars = {{"r_znear", "4"}, {"r_zfar", "0"}, {"r_filmUseTweaks", "0"}, {"r_glowUseTweaks", "0"},
                        {"r_sun_from_dvars", "0"}};
    f.set({{"cvars", cvars},
           {"gfx", {{"nearfar", "4 0"}, {"depthhack_near", "0.1"}, {"blur_radius", "0"}}},
           {"hud", {{"live", {{"following", false}}}}}});
    life(alive, 1);
    f.on_console = [](std::string_view line, Json& document) {
      // The refusals come from the step's own actions: when a typed line equals one, its expected
      // answer is printed. A line the step does not list gets no answer.
      for (const Action& action : step_actions("protected writes refused")) {
        if (action.act == Act::Refused && action.a == line) document["console"]["lines"].push_back(action.b);
      }
    };
    f.on_server = [this](const Json& request, Json&) {
      bot_lines.push_back(request.value("line", ""));
      return Json{{"ok", true}};
    };
  }
  // Changes the player and what cgame shows of him together, so the two never disagree; the
  // kill-cam is on exactly while he is dead.
  void life(bool alive, int spawns) {
    f.edit([&](Json& d) {
      d["player"] = {{"alive", alive}, {"killcam", !alive}, {"spawn_count", spawns}};
      d["cgame"]["gun"] = alive ? "1" : "0";
    });
  }
};

TEST(ClientGfxSteps, ProtectedWritesAreMadeForALivingPerson) {
  std::vector<std::string> notes;
  // Dead in the kill-cam as the step begins: it waits for him to come back.
  FirstMatch dead(false);
  // He comes back at the moment the step waits for "player.alive": the document is changed before
  // the fake answers that request, so the wait finds him living, with a higher spawn count.
  dead.f.on([](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("cmd", "") == "wait" && request.dump().find("player.alive") != std::string::npos) {
      document["player"] = {{"alive", true}, {"killcam", false}, {"spawn_count", 2}};
      document["cgame"]["gun"] = "1";
    }
    return std::nullopt;
  });
  const auto waited = run_step(dead.f.session, notes, "protected writes refused");
  EXPECT_TRUE(waited) << waited.error().message;
  // The bots are stilled and released once, also when the step had to wait for the player first.
  EXPECT_EQ(dead.bot_lines, (std::vector<std::string>{"set bot_idle 1", "set bot_idle 0"}));

  // Killed part way, for all the bots stood still: the writes are made again in his next life.
  FirstMatch killed(true);
  bool died = false;
  killed.f.on([&](const Json& request, Json& document) -> std::optional<Json> {
    // Searches the request's whole text, so the hook does not depend on how the wait's condition
    // is built up.
    const bool life_wait = request.value("cmd", "") == "wait" && request.dump().find("player.alive") != std::string::npos;
    // Until he has died this leaves the document alone. The first wait then finds his first life,
    // and the spawn count rises to 2 only through the death.
    if (life_wait && died) {
      document["player"] = {{"alive", true}, {"killcam", false}, {"spawn_count", 2}};
      document["cgame"]["gun"] = "1";
    }
    return std::nullopt;
  });
  // A copy of the hook FirstMatch installed. The wrapper that takes its place calls it first, or
  // no refusal would be printed any more.
  const auto typed = killed.f.on_console;
  killed.f.on_console = [&](std::string_view line, Json& document) {
    typed(line, document);
    // He dies once only, in the middle of the writes; on the second round the same line leaves him
    // alive and the step can finish.
    if (line == "set r_lightTweakAmbient 0.9" && !died) {
      died = true;
      document["player"] = {{"alive", false}, {"killcam", true}, {"spawn_count", 1}};
      document["cgame"]["gun"] = "0";
    }
  };
  const auto again = run_step(killed.f.session, notes, "protected writes refused");
  EXPECT_TRUE(again) << again.error().message;
  // This write was already made before he died, so two of them show that the round began again and
  // did not go on from where it broke off. The single pair of bot lines shows that both rounds ran
  // under one hold.
  EXPECT_EQ(std::ranges::count(killed.f.typed, "set r_znear 0.5"), 2);
  EXPECT_EQ(killed.bot_lines, (std::vector<std::string>{"set bot_idle 1", "set bot_idle 0"}));

  // A person who stays in his death view: the step ends on his absence, and the bots play again.
  FirstMatch gone(false);
  // Nothing brings this player back, so the wait runs out. The failure speaks of his absence, not
  // of a write that was not refused.
  const auto absent = run_step(gone.f.session, notes, "protected writes refused");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().message.starts_with("protected writes refused: the player did not come back to life"))
      << absent.error().message;
  EXPECT_EQ(gone.bot_lines, (std::vector<std::string>{"set bot_idle 1", "set bot_idle 0"}));
}

TEST(ClientGfxSteps, TheFamilyStepsSwitchBackWithTheirOwnLine) {
  Controlled f;
  f.set({{"cgame", {{"fps", "0"}}}});
  f.on_console = [](std::string_view line, Json& document) {
    if (line == "set cg_drawFPS 1") document["cgame"]["fps"] = "1";
    if (line == "set cg_drawFPS Off") document["cgame"]["fps"] = "0";
  };
  std::vector<std::string> notes;
  ASSERT_TRUE(run_step(f.session, notes, "frame counter"));
  // The way back is the line "Off", which the step carries itself, and not the first line with the
  // old value "0" put in.
  EXPECT_EQ(f.typed, (std::vector<std::string>{"set cg_drawFPS 1", "set cg_drawFPS Off"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(f.session.folder() / "fps.png"));

  // A setting that does not take ends the step before the picture and the restoring line.
  Controlled stuck;
  stuck.set({{"cgame", {{"fps", "0"}}}});
  EXPECT_EQ(run_step(stuck.session, notes, "frame counter").error().message,
            R"(frame counter: cgame fps is "0", want "1")");
  EXPECT_EQ(stuck.typed, (std::vector<std::string>{"set cg_drawFPS 1"}));
  // The value is checked before the capture, so neither a picture nor the restoring line follows.
  EXPECT_EQ(stuck.captures, 0);
}

TEST(ClientGfxSteps, TheSunFlareMustHoldWhenTheOverridesGoOff) {
  struct Case {
    std::string_view name;
    bool follows_after_off;
    std::string_view failure;
  };
  const Case cases[] = {
      {"kept", false, ""},
      {"changed", true,
       R"(sun flare overrides: gfx sun_flare is "1 40 4 900 0.6 250 500 sun sun_flare", want "1 24 4 600 0.6 250 500 sun sun_flare")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Controlled f;
    f.set({{"gfx", {{"sun_flare", "1 24 4 600 0.6 250 500 sun sun_flare"}, {"sun_fx_position", "0 1.0001 0"}}}});
    f.on_console = [&](std::string_view line, Json& document) {
      // In the second row the flare changes as this line is typed, standing for a client that
      // still follows the cvars where the step wants the old flare kept.
      if (c.follows_after_off && line == "set r_sunflare_max_size 1800") {
        document["gfx"]["sun_flare"] = "1 40 4 900 0.6 250 500 sun sun_flare";
      }
    };
    std::vector<std::string> notes;
    const auto ran = run_step(f.session, notes, "sun flare overrides");
    if (c.failure.empty()) {
      EXPECT_TRUE(ran.has_value()) << ran.error().message;
    } else {
      // The texts differ in two words, 40 against 24 and 900 against 600, far outside the
      // tolerance of 0.005.
      EXPECT_EQ(ran.error().message, c.failure);
    }
  }
}

TEST(ClientGfxSteps, TheSequenceStopsAtItsFirstFailingStep) {
  Controlled f;
  // The main menu is open, so the first step passes; with no cvars at all the second fails on its
  // first row, where the missing value reads as empty.
  f.set({{"menu", {{"open", Json::array({"main"})}}}, {"cvars", Json::object()}});
  std::vector<std::string> notes;
  EXPECT_EQ(run_steps(f.session, notes).error().message, R"(registered defaults: r_znear is "", want "4")");
  // The failing step is recorded too, as not ok, and no step after it is started.
  ASSERT_EQ(f.session.steps().size(), 2u);
  EXPECT_EQ(f.session.steps()[0]["step"], "main menu");
  EXPECT_EQ(f.session.steps()[0]["ok"], true);
  EXPECT_EQ(f.session.steps()[1]["ok"], false);
}

}  // namespace
}  // namespace harness::client_gfx
