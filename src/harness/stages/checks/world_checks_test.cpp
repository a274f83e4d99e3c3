/*
 * Tests the world checks on small hand-made inputs, mostly as tables whose rows each change one
 * detail and carry a label or their own text for the failure trace. Entity lists come from a
 * builder, menu items from a lambda and number sets from JSON text, while the map tests write real
 * files into a temporary folder. No test depends on what another leaves behind.
 */
#include "harness/stages/checks/world_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/entity_json.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using nlohmann::json;

TEST(GarageChecks, ControlPathsKeepTheOrder) {
  EXPECT_EQ(client_garage::control_paths({"garage.png", "no-car.png", "no-tyre.png", "models.json", "t.json"}),
            (std::array<std::string, 5>{"control/garage.png", "control/no-car.png", "control/no-tyre.png",
                                        "control/models.json", "control/t.json"}));
}

TEST(GarageChecks, EntityNumbersInListOrderWithNullForNone) {
  // The middle row has no number, so the expected list has a null in its place and 3 stays at
  // index 2.
  const json list = testkit::EntityJson().model({0, 0, 0}, 7).row({{"kind", "player"}}).model({1, 1, 1}, 3).list();
  EXPECT_EQ(client_garage::entity_numbers(list), json::parse("[7, null, 3]"));
  EXPECT_EQ(client_garage::entity_numbers(json::array()), json::array());
}

TEST(GarageChecks, FirstSpotModelSkipsActorsAndLooksOnlyAcross) {
  struct Case {
    const char* what;
    json list;
    // Empty where no entity may be found, otherwise the number that tells which row was picked.
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {
      {"an actor on the spot, then a model half a unit off and high up",
       testkit::EntityJson().actor({58, 2112.5, 0}, 1).model({58.5, 2112.5, 900}, 2).list(), 2},
      {"exactly one unit away is not on the spot", testkit::EntityJson().model({59, 2112.5, 0}, 3).list(),
       std::nullopt},
      {"the first of two", testkit::EntityJson().model({58, 2112, 0}, 4).model({58, 2112.5, 0}, 5).list(), 4},
      {"actor false and a null actor count as no actor",
       testkit::EntityJson()
           .row({{"kind", "script_model"}, {"origin", {58, 2112.5, 0}}, {"number", 6}, {"actor", false}})
           .row({{"kind", "script_model"}, {"origin", {58, 2112.5, 0}}, {"number", 7}, {"actor", nullptr}})
           .list(),
       6},
      {"another kind, a text origin, no origin",
       testkit::EntityJson()
           .row({{"kind", "player"}, {"origin", {58, 2112.5, 0}}, {"number", 8}})
           .row({{"kind", "script_model"}, {"origin", {"58", 2112.5, 0}}, {"number", 9}})
           .row({{"kind", "script_model"}, {"number", 10}})
           .list(),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = client_garage::first_spot_model(c.list);
    // Both sides must agree on presence first, since `c.number` is read below whenever something
    // was found.
    ASSERT_EQ(found.has_value(), c.number.has_value());
    if (found) {
      EXPECT_EQ(found->at("number"), *c.number);
    }
  }
}

TEST(FrontendChecks, RowMissingUnlessAVisibleNonDecorationItemShowsIt) {
  // Builds a list of one item. An empty `decoration` leaves the member out altogether, which
  // differs from setting it to false or 0.
  const auto item = [](json visible, std::optional<json> decoration) {
    // The text has blanks around it and is in capitals, so a match with "Options" needs both the
    // trimming and the ignored case.
    json i = {{"text", "  OPTIONS "}, {"visible", visible}};
    if (decoration) i["decoration"] = *decoration;
    return json::array({i});
  };
  struct Case {
    const char* what;
    json items;
    std::string_view name;
    bool missing;
  };
  const Case cases[] = {
      {"trimmed text, any case", item(true, false), "Options", false},
      {"the name itself is not trimmed", item(true, false), " Options", true},
      {"no decoration member", item(true, std::nullopt), "Options", true},
      {"decoration not a boolean", item(true, 0), "Options", true},
      {"not visible", item(false, false), "Options", true},
      {"another row", item(true, false), "Quit", true},
      {"no items", json::array(), "Options", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(client_frontend::row_missing(c.items, c.name), c.missing);
  }
}

TEST(WebMatchChecks, IntegerSets) {
  using Set = std::set<std::int64_t>;
  struct Case {
    const char* text;
    std::optional<Set> set;
  };
  // The first row drops the repeated 3, the floats 2.5 and 4.0 and the text "4". The fourth holds
  // both ends of the signed range, one number past the upper end, and 1e3, which is left out as a
  // float although its value is whole.
  const Case cases[] = {
      {R"([3, 1, 3, 2.5, 4.0, -7, "4"])", Set{-7, 1, 3}},
      {R"({"10": 1, "-2": 1, "+7": 1, "x": 1, "": 1})", Set{-2, 7, 10}},
      {R"({"+": 1, "-": 1, "1x": 1, "99999999999999999999": 1, " 5": 1})", Set{}},
      {"[9223372036854775807, 9223372036854775808, -9223372036854775808, 1e3]",
       Set{INT64_MIN, INT64_MAX}},
      {"[]", Set{}},
      {R"("text")", std::nullopt},
      {"4", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The value is parsed from text so that the reader picks the number kinds; C++ literals would
    // store a positive int as signed and miss the unsigned branch.
    EXPECT_EQ(web_match::integer_set(json::parse(c.text)), c.set);
  }
}

TEST(LoadChecks, LargestMapSkipsLoadZonesAndOthersAndBreaksTiesByName) {
  testkit::TempDir dir;
  // Writes a file of exactly `size` bytes and gives its path, so the sizes in the list below are
  // what file_size reads.
  const auto file = [&](const char* name, std::size_t size) { return dir.write(name, std::string(size, 'x')); };
  // The load zone and the dummy are far larger than the two real candidates, so a filter that let
  // either through would change the answer from 100 bytes.
  const std::vector<std::filesystem::path> paths = {
      file("mp_ruins_load.ff", 900), file("dummy.ff", 800), file("mp_a.ff", 100), file("mp_b.ff", 100),
      dir / "mp_gone.ff",  // unreadable: counts as empty
  };
  EXPECT_EQ(client_load::largest_map(paths, {}), (client_load::MapChoice{100, "mp_b"}));
  // The same files backwards must give the same map, which shows that the tie between "mp_a" and
  // "mp_b" does not hang on list order.
  const std::vector<std::filesystem::path> reversed(paths.rbegin(), paths.rend());
  EXPECT_EQ(client_load::largest_map(reversed, {}), (client_load::MapChoice{100, "mp_b"}));
  // A start of 500 bytes beats the best file's 100 and is returned untouched.
  EXPECT_EQ(client_load::largest_map(paths, {500, "mp_start"}), (client_load::MapChoice{500, "mp_start"}));
  // With no paths at all the start comes back, even at 0 bytes.
  EXPECT_EQ(client_load::largest_map({}, {0, "none"}), (client_load::MapChoice{0, "none"}));
  // The last path alone is the file that was not written. Its 0 bytes tie with the default start,
  // and "mp_gone" is greater than the empty name, so it wins.
  EXPECT_EQ(client_load::largest_map(std::span(paths).last(1), {}), (client_load::MapChoice{0, "mp_gone"}));
}

}  // namespace
}  // namespace harness
