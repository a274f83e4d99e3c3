// Prints, announcements, chat and client dvars: the texts built from script arguments and who gets them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/chat.h"
#include "server/script/testing/ui_fixture.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::num;
using testing::str;
using testing::UiFixture;
using testing::vec;
namespace command = net::ui::command;

constexpr std::string_view kPrints = R"(
hello(x) { iprintln(&"REF_HELLO", " ", 5); }
one(x) { iprintln(x); }
none() { iprintln(); }
bold(x) { iprintlnbold(x, "!"); }
announce(x) { announcement(&"", x, ""); }
localized() { return &"REF"; }
)";

// Clients 0 and 2 are human and 1 is a bot. Client 2 is the usual target of calls to one player,
// which leaves 0 to show that others hear nothing.
struct Prints : ::testing::Test {
  Prints() : f(kPrints) {
    f.player(0);
    f.run.server().level.clients[0].name = "Bob";
    f.player(1, {.bot = true});
    f.player(2);
  }
  // The print texts the first human client got this frame.
  std::vector<command::Print> prints(std::uint16_t client = 0) { return f.views().at(client).all<command::Print>(); }
  UiFixture f;
};

TEST_F(Prints, PiecesAreEncodedAsTheClientReadsThem) {
  // An entity that is no client, for the refusal below.
  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  struct Case {
    std::vector<Value> args;
    std::string_view text;
  };
  // A localized string is made by running script code that returns one.
  const Value localized = *f.run.call("localized");
  // The cases show a name with its "^7", separators inside a string turned into dots, a reference
  // first and then last, an empty string that leaves no trace, and an undefined value.
  const Case cases[] = {
      {{f.entity(0)}, "\x15" "Bob^7"},
      {{str("a\x15" "b\x14" "c\x16")}, "\x15" "a.b.c."},
      {{localized, str(" "), integer(5)}, "REF\x15 \x15" "5"},
      {{integer(5), localized}, "\x15" "5\x14REF"},
      {{str(""), num(0.5f), vec(1, 2, 3)}, "\x15" "0.5\x15(1, 2, 3)"},
      {{Value()}, "\x15undefined"},
  };
  for (const Case& c : cases) {
    const auto text = print_pieces(f.run.server(), c.args, false);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
  }
  EXPECT_EQ(print_pieces(f.run.server(), std::vector<Value>{f.entity(model)}, false).error(), "Entity is not a player");
  EXPECT_EQ(print_pieces(f.run.server(), std::vector<Value>{f.entity(5)}, false).value(), "\x15" "^7")
      << "a client number with nobody in it is still a client number";
  // With the first argument skipped, the name of client 0 does not appear.
  EXPECT_EQ(print_pieces(f.run.server(), std::vector<Value>{f.entity(0), str("x")}, true).value(), "\x15x");

  // 500 bytes are cut to 400; a character across the cut goes whole.
  EXPECT_EQ(print_pieces(f.run.server(), std::vector<Value>{str(std::string(500, 'a'))}, false)->size(), 400u);
  // The separator and 398 letters fill 399 bytes. The last character would need bytes 400 and 401,
  // so the text ends at 399.
  const std::string straddling = std::string(398, 'a') + "\xC3\xA9";
  EXPECT_EQ(*print_pieces(f.run.server(), std::vector<Value>{str(straddling)}, false), "\x15" + std::string(398, 'a'));
}

// Three prints are queued in one frame, the middle one without arguments. It still arrives, as an
// empty text.
TEST_F(Prints, PrintsGoToEveryHumanAndEchoOnTheConsole) {
  f.run.call("hello", {});
  f.run.call("none", {});
  f.run.call("bold", {f.entity(0)});
  ASSERT_TRUE(f.run.errors.empty()) << f.run.errors.front();
  const auto views = f.views();
  ASSERT_EQ(views.size(), 2u) << "the bot has no network record";
  for (const auto& [client, view] : views) {
    EXPECT_EQ(view.texts, (std::vector<std::string>{"print \"normal\" \"REF_HELLO\x15 \x15" "5\"", "print \"normal\" \"\"",
                                                    "print \"bold\" \"\x15" "Bob^7\x15!\""}))
        << client;
  }
  const auto console = f.run.console();
  ASSERT_GE(console.size(), 3u);
  // Only the last three lines are compared, since the console may hold earlier ones. The
  // separators are gone, so the pieces run together.
  EXPECT_EQ(std::vector<std::string>(console.end() - 3, console.end()),
            (std::vector<std::string>{"REF_HELLO 5", "", "Bob^7!"}));

  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  // The failed print must queue nothing. The earlier views call has already taken the three good
  // ones, so the list has to be empty.
  f.run.call("one", {f.entity(model)});
  EXPECT_EQ(f.run.errors, std::vector<std::string>{"Entity is not a player"});
  EXPECT_TRUE(f.views().at(0).texts.empty());
}

TEST_F(Prints, AnnouncementsAndClientPrints) {
  // The script puts an empty reference before the number and an empty string after it; neither
  // leaves a separator.
  f.run.call("announce", {integer(3)});
  EXPECT_EQ(f.function(uicmd::clientannouncement, {f.entity(2), str("just you")}), "ok");
  EXPECT_EQ(f.function(uicmd::clientprint, {}), "ok");
  EXPECT_EQ(f.function(uicmd::clientprint, {f.entity(2)}), "parameter 2 does not exist");
  // This text is not encoded, so its separator byte arrives unchanged where the other prints would
  // show a dot.
  EXPECT_EQ(f.function(uicmd::clientprint, {f.entity(2), str("as \x15 given")}), "ok");
  EXPECT_EQ(f.function(uicmd::clientprint, {f.entity(2), integer(4)}), "type int is not a string");
  const auto views = f.views();
  EXPECT_EQ(views.at(0).texts, std::vector<std::string>{"announce \"\x15" "3\""});
  // Client 2 gets the public announcement first and then its own two commands, in the order they
  // were queued. The refused calls left nothing.
  EXPECT_EQ(views.at(2).texts, (std::vector<std::string>{"announce \"\x15" "3\"", "announce \"\x15just you\"",
                                                         "print \"console\" \"as \x15 given\""}));
}

TEST_F(Prints, MethodsTalkToTheirPlayerOnly) {
  EXPECT_EQ(f.method(uicmd::iprintln_method, 2, 0, {str("a")}), "ok");
  EXPECT_EQ(f.method(uicmd::iprintlnbold_method, 2, 0, {str("b")}), "ok");
  // Number 2048 with kind 1 is not an entity at all; the model below is one, but no player. The
  // two have different messages.
  EXPECT_EQ(f.method(uicmd::iprintln_method, 2048, 1, {str("a")}), "not an entity");
  const std::uint16_t model = game::testing::place_entity(f.run.fixture, {});
  EXPECT_EQ(f.method(uicmd::iprintln_method, model, 0, {str("a")}), fmt::format("entity {} is not a player", model));
  const auto views = f.views();
  EXPECT_TRUE(views.at(0).texts.empty());
  EXPECT_EQ(views.at(2).texts, (std::vector<std::string>{"print \"normal\" \"\x15" "a\"", "print \"bold\" \"\x15" "b\""}));
  const auto console = f.run.console();
  // A print to one player stays off the server console, unlike the function of the same name.
  EXPECT_EQ(std::ranges::count(console, std::string("a")), 0) << "no console echo";
}

TEST_F(Prints, ClientDvarsCheckNamesAndMendValues) {
  const Value localized = *f.run.call("localized");
  struct Case {
    std::vector<Value> args;
    std::string_view result;
  };
  // The first three cases succeed: quotes and a control byte are mended, several values are
  // joined, and a lone reference is sent without '&'. The others fail on the name, on a missing
  // value or on the type.
  const Case cases[] = {
      {{str("ui_text"), str("say \"hi\"\x01")}, "ok"},
      {{str("ui_sum"), str("a"), integer(5), localized}, "ok"},
      {{str("ui_loc"), localized}, "ok"},
      {{str("ui-text"), str("x")}, "Dvar ui-text has an invalid dvar name"},
      {{str(""), str("x")}, "Dvar  has an invalid dvar name"},
      {{str("ui_text")}, "parameter 2 does not exist"},
      {{integer(1), str("x")}, "type int is not a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.method(uicmd::setclientdvar, 2, 0, c.args), c.result);
  // The name and value are good, so "ok" shows that being a bot is no error.
  EXPECT_EQ(f.method(uicmd::setclientdvar, 1, 0, {str("ui_text"), str("bot")}), "ok") << "a bot is told nothing";
  EXPECT_EQ(f.views().at(2).all<command::SetDvar>(),
            (std::vector<command::SetDvar>{{"ui_text", "say 'hi'"}, {"ui_sum", "a5&REF"}, {"ui_loc", "REF"}}));
  // The views call above emptied the queue, and the bot's dvar left nothing behind in it.
  EXPECT_TRUE(f.run.queued_client_texts().empty());
  // 399 letters and the quote make exactly 400 bytes, so the é falls away whole and the quote is
  // still replaced.
  EXPECT_EQ(dvar_value_text(std::string(399, 'a') + "\"\xC3\xA9"), std::string(399, 'a') + "'");

  // The odd count is refused before the first pair is looked at, which the empty queue confirms.
  EXPECT_EQ(f.method(uicmd::setclientdvars, 2, 0, {str("a"), integer(1), str("b")}),
            "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, value, "
            "etc.)\n");
  EXPECT_TRUE(f.run.queued_client_texts().empty());
  // The first pair is queued before the second name is refused, and it is the one dvar that client
  // 2 receives at the end.
  EXPECT_EQ(f.method(uicmd::setclientdvars, 2, 0, {str("a"), integer(1), str("b!"), integer(2)}),
            "Dvar b! has an invalid dvar name");
  EXPECT_EQ(f.method(uicmd::setclientdvars, 2, 0, {}), "ok");
  EXPECT_EQ(f.method(uicmd::setclientdvars, 1, 0, {str("a"), integer(1)}), "ok");
  EXPECT_EQ(f.views().at(2).all<command::SetDvar>(), (std::vector<command::SetDvar>{{"a", "1"}}));
}

// One recorded call of the chat routine, with a comparison so that whole lists can be checked at
// once.
struct Said {
  std::uint16_t client;
  std::string text;
  bool team_only;
  bool operator==(const Said&) const = default;
};
// Global because say_routine is a plain function pointer, so the lambda put there cannot capture a
// local list.
std::vector<Said> g_said;

TEST_F(Prints, ChatGoesToTheGameRulesSay) {
  // The list outlives the test, so a repeated run would otherwise start with old entries.
  g_said.clear();
  const SayRoutine game_say = say_routine;
  EXPECT_EQ(game_say, &game::say);
  say_routine = [](Server&, std::uint16_t client, std::string_view text, bool team_only) {
    g_said.push_back({client, std::string(text), team_only});
  };
  EXPECT_EQ(f.method(uicmd::sayall, 2, 0, {str("go"), integer(1)}), "ok");
  EXPECT_EQ(f.method(uicmd::sayteam, 0, 0, {str("hold")}), "ok");
  // Refused before the chat routine is reached, so it adds no third record.
  EXPECT_EQ(f.method(uicmd::sayteam, 2048, 1, {str("hud")}), "not an entity");
  // Put back for the tests that follow. The checks above do not leave the function when they fail,
  // so this line is reached.
  say_routine = game_say;
  // Chat receives the encoded text, separators included, and the flag tells team chat from chat to
  // all.
  EXPECT_EQ(g_said, (std::vector<Said>{{2, "\x15go\x15" "1", false}, {0, "\x15hold", true}}));
}

}  // namespace
}  // namespace server::script
