/*
 * Checks the script readers and the whole load against small scripts built in memory. The string
 * helpers write createfx entries, Scene puts the scripts into a registry beside a three-definition
 * effect library, and load returns the result together with the captured log events. Most checks
 * compare the ordered list of warnings as well as the result, so an entry dropped without its
 * warning, or with an extra one, fails. The last two tests call the parsing functions directly,
 * without a Scene.
 */
#include "client/ambient/ambient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "content/registry.h"
#include "fx/testing/defs.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace ambient {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::string_view kMap = "mp_ruins";
constexpr std::string_view kMappingPath = "maps/mp/mp_ruins_fx.gsc";
constexpr std::string_view kCreatefxPath = "maps/createfx/mp_ruins_fx.gsc";

// The leading tab stands before the marker, so after a split it belongs to the end of the
// preceding entry. The quoted "x" comes before the body, which shows that the field readers search
// from their own key and not from the entry's start.
std::string one_shot(std::string_view body) { return "\tent = maps\\mp\\_utility::createOneshotEffect( \"x\" );\n" + std::string(body); }
std::string loop_sound(std::string_view body) { return "\tent = maps\\mp\\_createfx::createLoopSound();\n" + std::string(body); }
// The angles are fixed at yaw 90, while the origin and delay are pasted in as raw text so that a
// test can pass malformed values.
std::string placed(std::string_view key, std::string_view origin, std::string_view delay) {
  return one_shot("\tent.v[ \"origin\" ] = (" + std::string(origin) + ");\n\tent.v[ \"angles\" ] = ( 0, 90, 0 );\n" +
                  "\tent.v[ \"fxid\" ] = \"" + std::string(key) + "\";\n\tent.v[ \"delay\" ] = " + std::string(delay) + ";\n");
}

// The members depend on their order of use: the constructor fills the registry, a test may then
// set system.now_msec, and load reads both. The definition whose name starts with a comma stands
// for a reference to another zone and must never be spawned.
struct Scene {
  content::ContentRegistry registry;
  fx::FxSystem system = fx::new_system(fx::testing::make_library(
      {fx::testing::make_def({.name = "fire/firelp_small", .one_shot = {{.type = fx::testing::kSprite, .life = {500, 0}}}}),
       fx::testing::make_def({.name = "dust/dust_wind", .one_shot = {{.type = fx::testing::kSprite, .life = {500, 0}}}}),
       fx::testing::make_def({.name = ",other/zone_ref"})}));

  // An absent optional leaves that script out of the registry. With named false, finish_map is not
  // called and the load finds no map name.
  Scene(std::optional<std::string> mapping, std::optional<std::string> createfx, bool named = true) {
    testkit::RegistryFiller filler(registry, content::zone_tag::kMap);
    if (mapping) filler.raw_file(kMappingPath, *mapping);
    if (createfx) filler.raw_file(kCreatefxPath, *createfx);
    if (named) filler.finish_map(kMap);
  }
  auto load() {
    return logging::capture_events([&] { return load_map_effects(registry, system); });
  }
};

// Keeps just the warnings at the ambient target, so events logged by other code during a load do
// not disturb the expected lists.
std::vector<logging::CapturedEvent> warn_events(const std::vector<logging::CapturedEvent>& events) {
  std::vector<logging::CapturedEvent> out;
  for (const auto& e : events) {
    if (e.level == logging::Level::Warn && e.target == kTarget) out.push_back(e);
  }
  return out;
}
std::vector<std::string> warnings(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : warn_events(events)) out.push_back(e.message);
  return out;
}

// The fire line ends in CRLF and the dust line has no indent and a tab before "="; both must be
// read. The unquoted fire2 is skipped silently, while "broken" has a key but no parenthesis and
// gives the one malformed warning. "ref" and "gone" are valid lines whose effects cannot be used,
// so they fail later, when an entry names them.
const std::string kMapping =
    "main()\n{\n"
    "\tlevel._effect[ \"fire\" ] = loadfx( \"fire/firelp_small\" );\r\n"
    "level._effect[ \"dust\" ]\t= loadfx(\"dust/dust_wind\");\n"
    "\tlevel._effect[ fire2 ] = loadfx( \"fire/firelp_small\" );\n"
    "\tlevel._effect[ \"broken\" ] = loadfx \"fire/firelp_small\";\n"
    "\tlevel._effect[ \"ref\" ] = loadfx( \"other/zone_ref\" );\n"
    "\tlevel._effect[ \"gone\" ] = loadfx( \"fire/not_loaded\" );\n"
    "\t// level._effect[ \"commented\" ] = loadfx( \"dust/dust_wind\" );\n"
    "}\n";

TEST(AmbientEffects, ReadsTheMappingAndPlacesEveryGoodEntryOnce) {
  const std::string createfx = "// _createfx generated. Do not touch!!\nmain()\n{\n" +
                               placed("fire", " 10, 20, 30 ", "-15") +          // placed, delay -15 s
                               placed("fire", "1,2,3", "1e10") +               // the same effect again, saturated
                               placed("dust", "1, 2", "0") +                   // two numbers
                               placed("dust", "1, 2, 3", "soon") +             // a word for a delay
                               placed("dust", "1, 2, x", "0") +                // a piece that is no number
                               placed("nokey", "0, 0, 0", "0") +               // no mapping
                               placed("broken", "0, 0, 0", "0") +              // its mapping line was refused
                               placed("ref", "0, 0, 0", "0") +                 // only a reference
                               placed("gone", "0, 0, 0", "0") +                // no definition
                               placed("commented", "0, 0, 0", "0") +           // the comment is no mapping
                               loop_sound("\tent.v[ \"origin\" ] = ( 5, 6, 7 );\n\tent.v[ \"soundalias\" ] = \"amb_wind\";\n") +
                               loop_sound("\tent.v[ \"soundalias\" ] = \"amb_no_origin\";\n") +
                               "}\n";
  Scene scene(kMapping, createfx);
  // A current time other than 0 makes the start times differ from the delays: the first effect
  // starts at 500 - 15000 = -14500, and the second sum passes the 32-bit maximum and is clamped.
  scene.system.now_msec = 500;
  const auto [fx, events] = scene.load();

  // The mapping is read first, so its warning leads. The one-shot warnings follow in file order,
  // and the loop sound warning is last because sounds are read in a second pass.
  EXPECT_THAT(warnings(events),
              ElementsAre("malformed map effect definition", "createfx effect has no origin", "createfx effect has no delay",
                          "createfx effect has no origin", "createfx effect key has no mapping",
                          "createfx effect key has no mapping", "createfx effect definition is missing",
                          "createfx effect definition is missing", "createfx effect key has no mapping",
                          "createfx loop sound has no origin or alias"));
  const auto told = warn_events(events);
  for (const auto& e : told) {
    EXPECT_EQ(e.field("map"), kMap) << e.message;
    if (e.message.starts_with("createfx effect")) {
      EXPECT_EQ(e.field("path"), kCreatefxPath) << e.message;
    }
  }
  ASSERT_EQ(told.size(), 10u);
  // Index 4 is the first entry whose key has no mapping; index 7 is the second unusable
  // definition, the one after "ref".
  EXPECT_EQ(told[4].field("key"), "nokey");
  EXPECT_EQ(told[7].field("effect"), "fire/not_loaded");

  ASSERT_EQ(fx.placements.size(), 2u);
  EXPECT_EQ(fx.placements[0].effect, "fire/firelp_small");
  EXPECT_EQ(fx.placements[0].origin, (std::array<float, 3>{10, 20, 30}));
  EXPECT_EQ(fx.placements[0].delay_ms, -15000);
  EXPECT_EQ(fx.placements[1].delay_ms, 2147483647);
  // Yaw 90: forward is +y, left is -x.
  EXPECT_NEAR(fx.placements[0].axes[0][1], 1, 1e-6f);
  // The second axis is left, so this fails if the right vector is passed on without its sign
  // change.
  EXPECT_NEAR(fx.placements[0].axes[1][0], -1, 1e-6f);
  EXPECT_NEAR(fx.placements[0].axes[2][2], 1, 1e-6f);
  EXPECT_NE(fx.placements[0].handle, 0u);
  EXPECT_NE(fx.placements[1].handle, 0u);
  // Both placements name the same path, so they share one key with a count of 2.
  EXPECT_THAT(fx.spawn_counts, ElementsAre(Pair("fire/firelp_small", 2)));
  EXPECT_THAT(fx.play_counts, ElementsAre(Pair("fire/firelp_small", 0)));
  EXPECT_EQ(scene.system.effects.size(), 2u);
  EXPECT_THAT(fx.loop_sounds, ElementsAre(AmbientSound{{5, 6, 7}, "amb_wind"}));
}

TEST(AmbientEffects, KeepsAtMostTheLoopSoundLimit) {
  std::string createfx;
  // Sounds 0 to 127 fill the limit of 128; 128 and 129 are refused with one warning each.
  for (int i = 0; i < 130; ++i) {
    createfx += loop_sound("\tent.v[ \"origin\" ] = ( " + std::to_string(i) + ", 0, 0 );\n\tent.v[ \"soundalias\" ] = \"amb_" +
                           std::to_string(i) + "\";\n");
  }
  // A one-shot entry with a sound alias and an origin counts as a loop sound too, and one without passes silently.
  createfx += placed("fire", "0, 0, 0", "0");
  Scene scene(kMapping, createfx);
  const auto [fx, events] = scene.load();
  ASSERT_EQ(fx.loop_sounds.size(), kMaxLoopSounds);
  EXPECT_EQ(fx.loop_sounds.back().alias, "amb_127");
  const auto told = warnings(events);
  EXPECT_EQ(std::ranges::count(told, "Too many client ent sounds.  Increase MAX_CLIENT_ENT_SOUNDS."), 2);
  EXPECT_EQ(std::ranges::count(told, "malformed map effect definition"), 1);
  // Two limit warnings and the malformed line of kMapping make three, so the closing one-shot
  // entry added none.
  EXPECT_EQ(told.size(), 3u);
}

TEST(AmbientEffects, AMissingOrUnreadableFileGivesAnEmptyResult) {
  struct Case {
    std::string_view label;
    std::optional<std::string> mapping, createfx;
    bool named;
    std::vector<std::string> told;
  };
  const std::string placement = placed("fire", "0, 0, 0", "0");
  // The bad texts end in a byte that cannot start a UTF-8 sequence or in a sequence cut short. One
  // bad byte refuses the whole text, even though a good definition or entry stands before it.
  // Where kMapping is used under a map name, its malformed line is reported before the createfx
  // problem, which shows the order of reading.
  const Case cases[] = {
      {"no map", kMapping, placement, false, {}},
      // The createfx file is never read without a mapping.
      {"no mapping", std::nullopt, std::string("\xff"), true, {"map effect mapping is missing"}},
      {"mapping not UTF-8", std::string("level._effect[ \"a\" ] = loadfx( \"b\" );\xc3"), placement, true,
       {"map effect mapping is not UTF-8"}},
      {"no createfx", kMapping, std::nullopt, true, {"malformed map effect definition", "map createfx file is missing"}},
      {"createfx not UTF-8", kMapping, placement + "\xe2\x82", true,
       {"malformed map effect definition", "map createfx file is not UTF-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene(c.mapping, c.createfx, c.named);
    const auto [fx, events] = scene.load();
    EXPECT_TRUE(fx.placements.empty());
    EXPECT_TRUE(fx.loop_sounds.empty());
    EXPECT_TRUE(scene.system.effects.empty());
    EXPECT_EQ(warnings(events), c.told);
    for (const auto& e : events) {
      // Mapping warnings carry the map alone, so the path is checked just for the createfx ones.
      if (e.message.starts_with("map createfx")) {
        EXPECT_EQ(e.field("path"), kCreatefxPath);
      }
    }
  }
}

TEST(AmbientEffects, SplitsAtEitherMarker) {
  const std::string text = "prelude " + one_shot("A") + loop_sound("B") + one_shot("");
  const auto entries = split_createfx(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, EntryKind::OneShot);
  // The one-shot marker stops before its parenthesis, so the call's arguments are part of the
  // entry. The loop sound marker includes "();", and its entry starts at the newline.
  EXPECT_EQ(entries[0].text, "( \"x\" );\nA\t");
  EXPECT_EQ(entries[1].kind, EntryKind::LoopSound);
  EXPECT_EQ(entries[1].text, "\nB\t");
  EXPECT_EQ(entries[2].text, "( \"x\" );\n");
  EXPECT_TRUE(split_createfx("no markers here").empty());
}

TEST(AmbientEffects, VectorsAndQuotedTexts) {
  struct Case {
    std::string_view text;
    std::optional<std::array<float, 3>> vector;
  };
  // The refused cases cover too few and too many numbers, a blank piece, either parenthesis left
  // out and a key without its quotes. The last case has a vector before the key, which must be
  // passed over.
  const Case cases[] = {
      {"\"origin\" ] = ( 1, -2.5, 3e2 );", std::array<float, 3>{1, -2.5f, 300}},
      {"\"origin\" ] = (1,2,3)", std::array<float, 3>{1, 2, 3}},
      {"\"origin\" ] = ( 1, 2 );", std::nullopt},
      {"\"origin\" ] = ( 1, 2, 3, 4 );", std::nullopt},
      {"\"origin\" ] = ( 1, , 3 );", std::nullopt},
      {"\"origin\" ] = ( 1, 2, 3 ;", std::nullopt},
      {"\"origin\" ] = 1, 2, 3 );", std::nullopt},
      {"origin = ( 1, 2, 3 );", std::nullopt},
      {"( 9, 9, 9 ) \"origin\" ] = ( 1, 2, 3 );", std::array<float, 3>{1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_vector(c.text, "\"origin\""), c.vector);
  }
  EXPECT_EQ(first_quoted("a \"b c\" \"d\""), "b c");
  // Two adjacent quotes are an empty text, not none.
  EXPECT_EQ(first_quoted("\"\""), "");
  EXPECT_EQ(first_quoted("a \"b"), std::nullopt);
  EXPECT_EQ(first_quoted("none"), std::nullopt);
}

}  // namespace
}  // namespace ambient
