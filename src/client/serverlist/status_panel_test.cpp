/*
 * Checks how a server's status reply becomes the rows of the status panel. The tests build a reply
 * from literal info pairs and players, pass it to status_rows through rows_of, and compare whole
 * rows, so order matters as much as text. The address and the two naming functions are fixed here,
 * which leaves the reply as the only input that varies.
 */
#include "client/serverlist/status_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client::serverlist {
namespace {

using ::testing::ElementsAre;

const net::Address kFrom = net::Address::v4({10, 0, 0, 5}, 28960);

// The stub names translate one value each and pass others through, so a translated row proves that
// the function was called for that setting.
std::string game_type(std::string_view value) { return value == "war" ? "Team Deathmatch" : std::string(value); }
std::string map_name(std::string_view value) { return value == "mp_tiny" ? "Tiny" : std::string(value); }

std::vector<StatusRow> rows_of(net::InfoList info, std::vector<net::StatusPlayer> players = {}) {
  return status_rows(ServerStatus{std::move(info), std::move(players), kFrom}, game_type, map_name);
}

const StatusRow kEmpty{};
const StatusRow kHeader{"@EXE_SV_INFO_NUM", "@EXE_SV_INFO_SCORE", "@EXE_SV_INFO_PING", "@EXE_SV_INFO_NAME"};

// The challenge pair gets no row of its own, while the address, gap and header appear even without
// settings or players.
TEST(StatusPanel, OnlyTheChallengeGivesTheAddressTheGapAndTheHeader) {
  EXPECT_THAT(rows_of({{"challenge", "77"}}),
              ElementsAre(StatusRow{"@EXE_SV_INFO_ADDRESS", "", "", "10.0.0.5:28960"}, kEmpty, kHeader));
}

// SV_HOSTNAME fills the server name row, so known keys match whatever their case, and the first of
// two wins: "Second" appears nowhere. The challenge is dropped only in its exact lower-case
// spelling, so "Challenge" stays among the unknown settings.
TEST(StatusPanel, SettingsInTableOrderThenTheRestInReplyOrder) {
  const auto rows = rows_of({{"zeta", "1"},
                             {"mapname", "mp_tiny"},
                             {"SV_HOSTNAME", "Box"},
                             {"g_gametype", "war"},
                             {"Challenge", "5"},
                             {"challenge", "77"},
                             {"sv_hostname", "Second"},
                             {"sv_maxclients", "18"},
                             {"alpha", "x"}},
                            {{10, 50, "one"}, {-3, 999, "two"}});
  EXPECT_THAT(rows, ElementsAre(StatusRow{"@EXE_SV_INFO_SERVERNAME", "", "", "Box"},
                                StatusRow{"@EXE_SV_INFO_ADDRESS", "", "", "10.0.0.5:28960"},
                                StatusRow{"@EXE_SV_INFO_GAMETYPE", "", "", "Team Deathmatch"},
                                StatusRow{"@EXE_SV_INFO_MAP", "", "", "Tiny"},
                                StatusRow{"@EXE_SV_INFO_MAXCLIENTS", "", "", "18"}, StatusRow{"zeta", "", "", "1"},
                                StatusRow{"Challenge", "", "", "5"}, StatusRow{"alpha", "", "", "x"}, kEmpty, kHeader,
                                StatusRow{"0", "10", "50", "one"}, StatusRow{"1", "-3", "999", "two"}));
}

TEST(StatusPanel, YesNoSettings) {
  struct Case {
    std::string_view value;
    std::string_view shown;
  };
  // Only text that is wholly a nonzero number, blanks around it allowed, counts as yes; "1x" and
  // "yes" do not.
  const Case cases[] = {{"1", "@EXE_YES"}, {" -2 ", "@EXE_YES"}, {"0", "@EXE_NO"}, {"", "@EXE_NO"},
                        {"yes", "@EXE_NO"}, {"1x", "@EXE_NO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto rows = rows_of({{"sv_pure", std::string(c.value)}, {std::string(kAntiCheatKey), std::string(c.value)}});
    // Row 0 is the address, so the two settings under test are rows 1 and 2.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1], (StatusRow{"@EXE_SV_INFO_PURE", "", "", std::string(c.shown)}));
    EXPECT_EQ(rows[2], (StatusRow{std::string(kAntiCheatLabel), "", "", std::string(c.shown)}));
  }
}

TEST(StatusPanel, AtMost128Rows) {
  std::vector<net::StatusPlayer> players;
  for (int n = 0; n < 200; ++n) players.push_back({n, n, "p" + std::to_string(n)});
  const auto rows = rows_of({{"sv_hostname", "Box"}}, players);
  // The name, address, gap and header take 4 rows, which leaves 124 for players: numbers 0 to 123.
  ASSERT_EQ(rows.size(), 128u);
  EXPECT_EQ(rows.back(), (StatusRow{"123", "123", "123", "p123"}));
}

}  // namespace
}  // namespace client::serverlist
