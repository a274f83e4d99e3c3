// The list helpers the stages share, each one pass over its input in the input's order.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "gsc/testing/compiler.h"
#include "harness/stages/client_flythrough.h"
#include "harness/stages/client_match.h"
#include "harness/stages/client_models.h"
#include "harness/stages/net_hardening.h"
#include "harness/stages/script_builtins.h"
#include "server/core/client.h"

namespace harness {
namespace {

TEST(ListHelpers, IndicesAboveTheLimitInTheRange) {
  const std::vector<double> series = {5, 20, 16.7, 16.8, 40, 16.7, 99};
  EXPECT_EQ(client_match::indices_above(series, 16.7, 0, series.size()), (std::vector<std::size_t>{1, 3, 4, 6}))
      << "a value equal to the limit is no spike";
  EXPECT_EQ(client_match::indices_above(series, 16.7, 2, 5), (std::vector<std::size_t>{3, 4}));
  EXPECT_TRUE(client_match::indices_above(series, 0, 3, 3).empty());
}

TEST(ListHelpers, OccupiedSlotsInTheRange) {
  std::vector<server::GameClient> clients(7);
  clients[1].connection_state = server::GameClient::kInGame;
  clients[2].connection_state = server::GameClient::kInGame;
  clients[4].connection_state = server::GameClient::kConnecting;
  clients[6].connection_state = server::GameClient::kInGame;
  EXPECT_EQ(net_hardening::occupied_slots(clients, 2, 6), (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(net_hardening::occupied_slots(clients, 0, 7), (std::vector<std::size_t>{1, 2, 4, 6}));
  EXPECT_TRUE(net_hardening::occupied_slots(clients, 3, 4).empty());
}

TEST(ListHelpers, CsvNumbersOneLineACall) {
  client_flythrough::LineCursor lines("1,x,2.5,,3\n 4\n-1e3,+inf,NaN,Infinity,5.\r\n,\nlast");
  EXPECT_EQ(client_flythrough::csv_numbers(lines), (std::vector<double>{1, 2.5, 3}));
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{}) << "no trimming: \" 4\" is no number";
  const auto words = client_flythrough::csv_numbers(lines);
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(words->size(), 5u);
  EXPECT_EQ((*words)[0], -1000);
  EXPECT_EQ((*words)[1], HUGE_VAL);
  EXPECT_TRUE(std::isnan((*words)[2]));
  EXPECT_EQ((*words)[3], HUGE_VAL);
  EXPECT_EQ((*words)[4], 5) << "the carriage return before the line feed is not part of the last field";
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{});
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{}) << "\"last\" is a line without numbers";
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::nullopt);

  client_flythrough::LineCursor ended("7\n");
  EXPECT_EQ(client_flythrough::csv_numbers(ended), std::vector<double>{7});
  EXPECT_EQ(client_flythrough::csv_numbers(ended), std::nullopt) << "no empty line after the last line feed";
}

TEST(ListHelpers, HarnessFunctionIdsFromTheHarnessFileOnly) {
  const auto program = gsc::testing_compiler::compile_set(
      {{"other.gsc", "t_assert() {} t_only_other() {}"}, {"harness.gsc", "t_channels() {}\nT_Assert() {}\nt_draw() {}"}});
  ASSERT_TRUE(program.has_value()) << gsc::testing_compiler::error_list(program.error());
  const std::string_view names[] = {"t_draw", "t_only_other", "t_assert", "t_channels", "t_missing"};
  const auto ids = script_builtins::harness_function_ids(names, *program);
  ASSERT_EQ(ids.size(), 5u);
  for (const std::size_t i : {0u, 2u, 3u}) {
    ASSERT_TRUE(ids[i].has_value()) << names[i];
    EXPECT_EQ(program->functions[*ids[i]].name, names[i]);
    EXPECT_EQ(program->files[program->functions[*ids[i]].file].path, "harness");
  }
  EXPECT_EQ(ids[1], std::nullopt);
  EXPECT_EQ(ids[4], std::nullopt);
}

TEST(ListHelpers, SeriesLabelsOverAnInclusiveRange) {
  EXPECT_EQ(client_models::series_labels(1, 3), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(client_models::series_labels(-1, 0), (std::vector<std::string>{"s-1", "s0"}));
  EXPECT_EQ(client_models::series_labels(5, 5), std::vector<std::string>{"s5"});
  EXPECT_TRUE(client_models::series_labels(4, 3).empty());
  EXPECT_EQ(client_models::series_labels(100, 100).front(), "s100");
  EXPECT_EQ(client_models::series_labels(INT64_MAX, INT64_MAX).size(), 1u);
}

}  // namespace
}  // namespace harness
