/*
 * Drives the server operations through control::handle_request and compares the bare JSON or error
 * text, with no reply envelope around it. The helpers parse a JSON line into a request and run it;
 * the tests then read the result or the server's own fields. Steps within a test build on one
 * another: a cvar set by one line is read back by a later one, and frame counts add up. The state
 * test writes clients and entities directly, then checks the document built from them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devctrl/expectation.h"
#include "server/core/control.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using devctrl::Json;
using testing::ServerFixture;

// The sequence number can be the same for all requests here, since none of them is a wait that
// must stay pending.
devctrl::ControlRequest request(std::string_view line) {
  auto parsed = devctrl::protocol::parse_request(line, 1, 1);
  EXPECT_TRUE(parsed.has_value()) << line;
  return *parsed;
}

std::expected<Json, std::string> op(Server& server, std::string_view line) {
  return control::handle_request(server, request(line));
}

TEST(ControlOps, ExecNeedsATextLine) {
  ServerFixture f;
  for (const char* line : {R"({"cmd":"x","op":"exec"})", R"({"cmd":"x","op":"exec","line":5})"}) {
    EXPECT_EQ(op(*f.server, line), std::unexpected(std::string("exec needs the line"))) << line;
  }
  // The error comes from the second command, so a failure after a good command still fails the
  // whole request.
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"exec","line":"echo a; fail b"})"), std::unexpected(std::string("fail: fail b")));
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"exec","line":"echo a"})"), Json::parse(R"({"line":"echo a","ok":true})"));
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"teleport"})"), std::unexpected(std::string("no such server request: teleport")));
}

TEST(ControlOps, CvarSetsThroughTheConsoleOrForced) {
  ServerFixture f;
  // cvar::set skips the flag checks, so cheats are off for certain before the cheat-protected set
  // below is tried.
  cvar::set(f.server->cvars, "sv_cheats", "0");
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"cvar","name":"sv_hostname","value":"say \"hi\""})"),
            Json::parse(R"({"name":"sv_hostname","value":"say 'hi'"})"));
  // The console's set refuses a cheat cvar; force sets it, and creates a cvar that did not exist.
  EXPECT_FALSE(op(*f.server, R"({"cmd":"x","op":"cvar","name":"perk_parabolicRadius","value":"9"})").has_value());
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"cvar","name":"perk_parabolicRadius","value":"9","force":true})"),
            Json::parse(R"({"name":"perk_parabolicRadius","value":"9"})"));
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"cvar","name":"brand_new","value":"1","force":true})"),
            Json::parse(R"({"name":"brand_new","value":"1"})"));
  // A value that is no text changes nothing; a missing cvar reads null; passwords read "*".
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"cvar","name":"sv_hostname","value":7})"),
            Json::parse(R"({"name":"sv_hostname","value":"say 'hi'"})"));
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"cvar","name":"nothing"})"), Json::parse(R"({"name":"nothing","value":null})"));
  cvar::set(f.server->cvars, "rcon_password", "hunter2");
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"cvar","name":"rcon_password"})")->at("value"), "*");
  EXPECT_EQ(state_section(*f.server, "cvars")["rcon_password"], "*");
}

TEST(ControlOps, CommandFrameCollectsThenRunsOneFrame) {
  ServerFixture f;
  f.start_map();
  f.network->network = true;
  // One more than kMaxCollectMs, so the request is refused.
  EXPECT_EQ(op(*f.server, R"({"cmd":"x","op":"command_frame","collect_ms":191})"),
            std::unexpected(std::string("command_frame collect_ms must be at most 190")));
  // Read after the refused request, so the count covers accepted ones only.
  const auto before = f.server->frames_run;
  const auto started = f.clock.now();
  const auto clients = op(*f.server, R"({"cmd":"x","op":"command_frame","collect_ms":190})");
  ASSERT_TRUE(clients.has_value()) << clients.error();
  EXPECT_TRUE(clients->contains("clients"));
  // The manual clock moves by the collecting time alone; running the frame adds nothing to it.
  EXPECT_EQ(f.clock.now() - started, 190ms);
  EXPECT_EQ(f.server->frames_run, before + 1);
  // A negative or fractional collect_ms counts as 0: no packets are taken.
  f.network->waits.clear();
  for (const char* line : {R"({"cmd":"x","op":"command_frame","collect_ms":-5})", R"({"cmd":"x","op":"command_frame","collect_ms":2.5})"}) {
    EXPECT_TRUE(op(*f.server, line).has_value()) << line;
  }
  EXPECT_TRUE(f.network->waits.empty());
  // One frame from the 190 ms request and one from each of the two lines above: a collecting time
  // of 0 still runs a frame.
  EXPECT_EQ(f.server->frames_run, before + 3);
}

TEST(ControlOps, StateDocumentAndItsSections) {
  ServerFixture f;
  const auto whole = op(*f.server, R"({"cmd":"x"})");
  ASSERT_TRUE(whole.has_value());
  std::vector<std::string> names;
  for (const auto& [name, value] : whole->items()) names.push_back(name);
  // ElementsAre checks order as well as content, so a new section must be added here in its
  // alphabetical place.
  EXPECT_THAT(names, ::testing::ElementsAre("clients", "console", "cvars", "entities", "map", "net", "script"));
  EXPECT_EQ((*whole)["map"]["running"], false);
  EXPECT_EQ((*whole)["map"]["map"], "");

  f.start_map();
  GameClient& alice = f.client_in_game(2, "^1Alice");
  alice.team = GameClient::kTeamAllies;
  alice.session_state = GameClient::kPlaying;
  alice.score = 7;
  alice.frame_record.has_received = true;
  alice.frame_record.last_received.time = 300;
  alice.frame_record.last_received.forward_move = -5;
  // The entity with the client's slot number supplies its flags; the value 1 is what makes godmode
  // read true below.
  f.server->level.entities.at(2).flags = 1;
  GameClient& bot = f.bot_in_game(3);
  bot.session_state = GameClient::kSpectator;
  f.server->level.entities.at(3) = GameEntity{};  // a client whose entity slot is free
  f.server->level.team_scores[GameClient::kTeamAxis] = 4;
  const Json clients = state_section(*f.server, "clients");
  // "scoreboard" is a second name for the clients section, accepted by state_section though it is
  // no key of the whole document.
  EXPECT_EQ(clients, state_section(*f.server, "scoreboard"));
  EXPECT_EQ(clients["axis_score"], 4);
  ASSERT_EQ(clients["clients"].size(), 2u);
  // The array holds connected clients only, so slot 2 sits at index 0 and slot 3 at index 1.
  const Json& first = clients["clients"][0];
  EXPECT_EQ(first["slot"], 2);
  EXPECT_EQ(first["name"], "^1Alice");
  EXPECT_EQ(first["session"], "playing");
  EXPECT_EQ(first["godmode"], true);
  EXPECT_EQ(first["ping"], 0);
  EXPECT_EQ(first["weapon_name"], "none");
  EXPECT_EQ(first["command_frame"]["latest_received"],
            Json::parse(R"({"angles":[0,0,0],"buttons":0,"forwardmove":-5,"rightmove":0,"server_time":300,"weapon":0})"));
  // No command was selected, so the member is present but null, unlike the received one above.
  EXPECT_EQ(first["command_frame"]["selected"], nullptr);
  const Json& second = clients["clients"][1];
  EXPECT_EQ(second["bot"], true);
  EXPECT_EQ(second["session"], "spectator");
  EXPECT_EQ(second["godmode"], false);
  EXPECT_EQ(second["notarget"], false);
  const Json entities = state_section(*f.server, "entities");
  ASSERT_FALSE(entities.empty());
  EXPECT_EQ(entities[0]["number"], 2);
  EXPECT_EQ(state_section(*f.server, "nothing"), nullptr);

  // A wait builds only the sections its paths begin with, and finds the same values there.
  const Json expectation = Json::parse(R"({"clients.clients.0.name":"^1Alice","map.running":true,"nosuch.x":1,"clients.axis_score":4})");
  const Json partial = state_document_for(*f.server, expectation);
  names.clear();
  for (const auto& [name, value] : partial.items()) names.push_back(name);
  EXPECT_THAT(names, ::testing::ElementsAre("clients", "map"));
  // The path "nosuch.x" adds no section, yet it must be reported the same from the partial
  // document as from the whole one.
  EXPECT_EQ(devctrl::protocol::observed_values(partial, expectation),
            devctrl::protocol::observed_values(state_document(*f.server), expectation));
}

}  // namespace
}  // namespace server
