/*
 * Checks the shared helpers one by one on small hand-made inputs, with no running server behind
 * them. Client lists and cvars are built in memory, so each test sets just the fields that its
 * helper reads. The expected texts are compared whole, which makes any change of wording, spacing
 * or order in a helper show up here.
 */
#include "server/core/helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/console.h"

namespace server {
namespace {

using ::testing::ElementsAre;

TEST(Helpers, CommandList) {
  // The upper-case pattern finds lower-case names, and the result is not alphabetical. The last
  // element is the count line, so 13 names give 14 elements.
  EXPECT_THAT(format_command_list(kCommandNames, "DEV*"),
              ElementsAre("devmap", "devtele", "devrun", "devgrenade", "devhardpoint", "devradar", "devheli", "devkill",
                          "devshoot", "devbotfire", "devobjective", "devline", "devperk", "13 commands"));
  EXPECT_THAT(format_command_list(kCommandNames, "nothing*"), ElementsAre("0 commands"));
  // A ? stands for exactly one character, and the count line keeps its plural for a single match.
  EXPECT_THAT(format_command_list(kCommandNames, "SE?"), ElementsAre("set", "1 commands"));
  EXPECT_THAT(format_command_list(kCommandNames, "map"), ElementsAre("map", "1 commands"));
  // Without a pattern every name is listed, so this total has to follow when a command is added or
  // removed.
  EXPECT_EQ(format_command_list(kCommandNames, std::nullopt).back(), "65 commands");
}

TEST(Helpers, ClientNumbers) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> number;
  };
  // 70000 exceeds the 16-bit maximum of 65535. "000012" is refused although its value, 12, would
  // fit, so the value alone does not decide.
  const Case cases[] = {{"3", 3},  {"+3", 3}, {"-3", std::nullopt}, {"3x", std::nullopt}, {"70000", std::nullopt},
                        {"", std::nullopt}, {"+", std::nullopt}, {"65535", 65535}, {"000012", std::nullopt}, {" 3", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_client_number(c.text), c.number);
  }
}

TEST(Helpers, PickingClients) {
  std::vector<GameClient> clients(4);
  // Slot 0 holds a bot that is still connecting. It comes before the bot in slot 2 and must be
  // passed over.
  clients[0].connection_state = GameClient::kConnecting;
  clients[0].bot = std::make_unique<BotState>();
  clients[1].connection_state = GameClient::kInGame;
  clients[2].connection_state = GameClient::kInGame;
  clients[2].bot = std::make_unique<BotState>();
  clients[2].team = GameClient::kTeamAxis;
  EXPECT_EQ(first_client_of_kind(clients, "bot"), 2);
  EXPECT_EQ(first_client_of_kind(clients, "human"), 1);
  // Without its bot state slot 2 counts as a human, and the bot in slot 0 is not in game, so none
  // is left.
  clients[2].bot.reset();
  EXPECT_EQ(first_client_of_kind(clients, "bot"), std::nullopt);
  clients[2].bot = std::make_unique<BotState>();
  EXPECT_EQ(first_bot_on_team(clients, GameClient::kTeamAxis, "axis", "devtele"), 2);
  // The message repeats the team word as typed, capital letter included, while the search goes by
  // the team number.
  EXPECT_EQ(first_bot_on_team(clients, GameClient::kTeamAllies, "Allies", "devtele"),
            std::unexpected(std::string("devtele: no bot on Allies")));
  EXPECT_EQ(first_bot_on_team(clients, GameClient::kTeamAllies, "allies", "devbotfire"),
            std::unexpected(std::string("devbotfire: no bot on allies")));
  EXPECT_THAT(single_client_list(5), ElementsAre(5));
}

TEST(Helpers, PointAhead) {
  // x is 1 + 100 = 101, y is 2 + (-30)(-1) = 32 and z is 3 + 8 = 11.
  const Vec3 p = point_ahead({1, 2, 3}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, -30, 8);
  EXPECT_EQ(p, (Vec3{101, 32, 11}));
}

TEST(Helpers, ScriptTexts) {
  const gsc::ScriptError error{"bad opcode", {"maps/mp/x::main line 3"}, true};
  // Each trace entry goes on a line of its own, indented and led by "at".
  EXPECT_EQ(script_load_text(error), "script load: bad opcode\n  at maps/mp/x::main line 3");
  EXPECT_EQ(devline_error_text(error),
            "devline: ScriptError { kind: VmFault, message: \"bad opcode\", trace: [\"maps/mp/x::main line 3\"] }");
  const gsc::CompileError compile{gsc::CompileErrorKind::Syntax, "devline", 1, 2, "expected ;"};
  EXPECT_EQ(devline_error_text(std::span(&compile, 1)), "devline: [" + compile.debug_text() + "]");
  EXPECT_EQ(negative_index_text(), "number too small to fit in target type");
}

// Sets domain, flags and registration independently of each other, without a cvar store.
Cvar make_cvar(std::string_view value, CvarDomain domain, std::uint32_t flags, bool registered) {
  Cvar cvar;
  cvar.name = "x";
  cvar.value = std::string(value);
  cvar.domain = domain;
  cvar.flags = flags;
  cvar.registered = registered;
  return cvar;
}

TEST(Helpers, CvarKindInfo) {
  EXPECT_TRUE(cvar_kind_info(make_cvar("v", CvarDomain::text(), 0, false)).redefinable);
  const CvarKindInfo info = cvar_kind_info(make_cvar("1", CvarDomain::integer(0, 2), 0, true));
  EXPECT_EQ(info.kind, CvarKind::Int);
  EXPECT_FALSE(info.redefinable);
  EXPECT_EQ(info.value, "1");
  // The declared flag makes a registered cvar redefinable only when it is text; the boolean below
  // has the same flag and stays fixed.
  EXPECT_TRUE(cvar_kind_info(make_cvar("", CvarDomain::text(), CvarFlags::declared, true)).redefinable);
  EXPECT_FALSE(cvar_kind_info(make_cvar("0", CvarDomain::boolean(), CvarFlags::declared, true)).redefinable);
}

TEST(Helpers, ScriptFilesMapFirst) {
  const RawFileView map_files[] = {{"maps/mp/mp_x.gsc", "map"}, {"maps/mp/_util.gsc", "map util"}, {"readme.txt", ""}};
  // _util.gsc is in both lists and the map's bytes must win. The upper-case ending is skipped,
  // while a bare ".gsc" still counts as a script.
  const RawFileView common_files[] = {{"maps/mp/_util.gsc", "common util"}, {"maps/mp/_load.gsc", "load"},
                                      {"maps/mp/_big.GSC", "upper"}, {".gsc", "bare"}};
  EXPECT_THAT(script_file_names(map_files, common_files),
              ElementsAre(RawFileView{"maps/mp/mp_x.gsc", "map"}, RawFileView{"maps/mp/_util.gsc", "map util"},
                          RawFileView{"maps/mp/_load.gsc", "load"}, RawFileView{".gsc", "bare"}));
}

TEST(Helpers, Hex) {
  const std::uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(hex(bytes), "0aff");
  std::string tail = "x";
  hex_tail(bytes, tail);
  EXPECT_EQ(tail, "x0aff");
}

TEST(Helpers, RingIndexAtTime) {
  std::deque<std::int32_t> ring = {100, 200, 300};
  const auto time_of = [](std::int32_t t) { return t; };
  EXPECT_EQ(ring_index_at_time(ring, 50, time_of), 0u);
  // A sample at exactly the asked time is counted: 100 and 200 give 2, so the caller reads index
  // 1. A result of 0 means that no sample is old enough.
  EXPECT_EQ(ring_index_at_time(ring, 200, time_of), 2u);
  EXPECT_EQ(ring_index_at_time(ring, 1000, time_of), 3u);
  EXPECT_EQ(ring_index_at_time(std::deque<std::int32_t>{}, 1000, time_of), 0u);
}

TEST(Helpers, FreeSpot) {
  const Vec3 start{10, 20, 30};
  std::vector<Vec3> tried;
  const auto blocked = [&](const Vec3& p) {
    tried.push_back(p);
    return false;
  };
  EXPECT_EQ(game::find_free_spot(start, blocked), std::nullopt);
  ASSERT_EQ(tried.size(), 8u);
  EXPECT_EQ(tried[0], (Vec3{6, 16, 26}));
  // y changes fastest, then x, then z, so the first four tries share z = 26 and the fifth moves up
  // to 34.
  EXPECT_EQ(tried[1], (Vec3{6, 24, 26}));
  EXPECT_EQ(tried[2], (Vec3{14, 16, 26}));
  EXPECT_EQ(tried[4], (Vec3{6, 16, 34}));
  EXPECT_EQ(game::find_free_spot(start, [](const Vec3& p) { return p[2] > 30; }), (Vec3{6, 16, 34}));
  // Even without a test the result is the first offset corner, not the start position itself.
  EXPECT_EQ(game::find_free_spot(start, nullptr), (Vec3{6, 16, 26}));
}

}  // namespace
}  // namespace server
