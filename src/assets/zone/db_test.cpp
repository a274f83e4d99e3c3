/*
 * Tests filing, reference lookup, default copies and unloading through the typed resolve call,
 * using three small record types filed in the material, sound and effect tables. Most cases file
 * materials under chosen zone ids, ask for them by ',' names and compare the returned pointers, so
 * they check which record was answered and not merely an equal one. Each test builds its own
 * database, so the order of calls matters only within a test.
 */
#include "assets/zone/db.h"

#include <gtest/gtest.h>

#include <functional>

namespace assets::zone {

// Stand-ins for three of the nine record kinds, filed in their tables with their defaults.
struct DbMaterial {
  SharedText name;
  int body = 0;
};
struct DbSound {
  SharedText name;
  std::vector<int> aliases;
};
struct DbEffect {
  SharedText name;
};

// The copy keeps the default's body, which lets a test tell from the number which default it was
// made from.
template <>
struct db::DbKind<DbMaterial> {
  static constexpr DbTable kTable = DbTable::Materials;
  static SharedText name(const DbMaterial& m) { return m.name; }
  static std::shared_ptr<const DbMaterial> make_named(const DbMaterial& fallback, SharedText name) {
    return std::make_shared<const DbMaterial>(DbMaterial{std::move(name), fallback.body});
  }
};
template <>
struct db::DbKind<DbSound> {
  static constexpr DbTable kTable = DbTable::Sounds;
  static SharedText name(const DbSound& s) { return s.name; }
  // A missing alias list is answered with an empty one; nothing of the default is used.
  static std::shared_ptr<const DbSound> make_named(const DbSound&, SharedText name) {
    return std::make_shared<const DbSound>(DbSound{std::move(name), {}});
  }
};
template <>
struct db::DbKind<DbEffect> {
  static constexpr DbTable kTable = DbTable::Effects;
  static SharedText name(const DbEffect& e) { return e.name; }
  static std::shared_ptr<const DbEffect> make_named(const DbEffect&, SharedText name) {
    return std::make_shared<const DbEffect>(DbEffect{std::move(name)});
  }
};

namespace {

// Each call allocates a new record, so pointer equality in the tests identifies one particular
// filing.
std::shared_ptr<const DbMaterial> material(std::string_view name, int body) {
  return std::make_shared<const DbMaterial>(DbMaterial{std::make_shared<const std::string>(name), body});
}

std::shared_ptr<const DbMaterial> file(AssetDb& database, std::uint8_t zone, std::string_view name, int body) {
  auto filed = db::resolve<DbMaterial>(database, zone, material(name, body));
  EXPECT_TRUE(filed.has_value());
  return *filed;
}

// The body of -1 belongs only to the record that carries the reference, so it would show up if
// that record were returned instead of a provider's. The zone is not used when a reference is
// resolved; 9 is simply higher than the zones filed here. An error gives null after the
// expectation has failed.
std::shared_ptr<const DbMaterial> ref(AssetDb& database, std::string_view name, std::uint8_t zone = 9) {
  auto answer = db::resolve<DbMaterial>(database, zone, material(name, -1));
  EXPECT_TRUE(answer.has_value()) << answer.error().text();
  return answer.value_or(nullptr);
}

// Reduces results of different record types to one type, so that the cases of a single table can
// share a signature.
template <class T>
std::optional<ZoneError> error_of(const ZoneResult<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// After both filings the list under "brick" is [4, 8], although 8 came first. References take the
// back, so they get zone 8's record, then zone 4's once 8 is unloaded. Unloading 4 empties the
// list and the key itself goes.
TEST(AssetDb, TheHighestZoneWinsAndUnloadingRestoresTheEarlierProvider) {
  AssetDb database;
  const auto from_8 = file(database, 8, "brick", 8);
  const auto from_4 = file(database, 4, "Brick", 4);  // filed later but from a lower zone
  for (const std::string_view name : {",brick", ",BRICK", ",bRiCk"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ref(database, name), from_8);
  }
  // find_asset returns a pointer to Material, which is only declared here, while the stored object
  // is a DbMaterial. The addresses are therefore compared as untyped pointers and the result is
  // not dereferenced.
  EXPECT_EQ(db::find_asset(database, "BRICK").get(), static_cast<const void*>(from_8.get()));
  db::unload_zone(database, 8);
  EXPECT_EQ(ref(database, ",brick"), from_4);
  db::unload_zone(database, 4);
  EXPECT_EQ(database.table(DbTable::Materials).count("brick"), 0u);
}

// Both names fold to "wall" and carry zone 4. The second filing is added after the first instead
// of replacing it, hence two entries with the later one at the back.
TEST(AssetDb, WithinOneZoneTheLaterFilingWins) {
  AssetDb database;
  file(database, 4, "wall", 1);
  const auto second = file(database, 4, "WALL", 2);
  EXPECT_EQ(ref(database, ",wall"), second);
  EXPECT_EQ(database.table(DbTable::Materials).at("wall").size(), 2u);
}

TEST(AssetDb, AMissingNameGetsOneCopyOfTheDefaultUntilAZoneProvidesIt) {
  AssetDb database;
  const auto fallback = file(database, 2, "$default", 77);
  const auto copy = ref(database, ",Rusty_Metal");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, fallback);
  EXPECT_EQ(*copy->name, "Rusty_Metal");
  EXPECT_EQ(copy->body, 77);
  // The key is folded while the copy's own name keeps the case of the reference.
  const auto& providers = database.table(DbTable::Materials).at("rusty_metal");
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0].zone, std::nullopt);
  // The second reference finds the filed copy, so the same pointer comes back and no further copy
  // is made.
  EXPECT_EQ(ref(database, ",RUSTY_METAL"), copy);
  // The copy has no zone, so find_asset does not count it as provided.
  EXPECT_EQ(db::find_asset(database, "rusty_metal"), nullptr);

  // The list is now [none, 4], and zone 4's record at the back hides the copy.
  const auto provided = file(database, 4, "rusty_metal", 4);
  EXPECT_EQ(ref(database, ",rusty_metal"), provided);
  EXPECT_EQ(db::find_asset(database, "Rusty_Metal").get(), static_cast<const void*>(provided.get()));
  // The copy stays as the fallback when the providing zone goes.
  db::unload_zone(database, 4);
  EXPECT_EQ(ref(database, ",rusty_metal"), copy);
  // This removes the default itself. The copy is a separate record filed under its own key, so it
  // is still answered.
  db::unload_zone(database, 2);
  EXPECT_EQ(ref(database, ",rusty_metal"), copy);
}

// The defaults are listed as [2, 4] whatever the filing order. A missing name is copied from the
// front, giving body 2, while a direct reference to the default takes the back like any other
// name, giving body 4.
TEST(AssetDb, TheCopyIsMadeFromTheLowestZonesDefault) {
  AssetDb database;
  file(database, 4, "$default", 4);
  file(database, 2, "$default", 2);
  EXPECT_EQ(ref(database, ",missing")->body, 2);
  EXPECT_EQ(ref(database, ",$DEFAULT")->body, 4);
}

// For ",,Sand" one comma comes off for the copy's name and key, leaving ",Sand" and ",sand", while
// the search before it looks for "sand". With ",,,glass" the search reaches "glass" and finds zone
// 4's record.
TEST(AssetDb, OnlyOneMarkerIsStrippedFromTheCopyWhileTheLookupStripsThemAll) {
  AssetDb database;
  const auto fallback = file(database, 2, "$default", 2);
  const auto provided = file(database, 4, "glass", 4);
  EXPECT_EQ(ref(database, ",,,glass"), provided);
  const auto copy = ref(database, ",,Sand");
  EXPECT_EQ(*copy->name, ",Sand");
  EXPECT_EQ(database.table(DbTable::Materials).count(",sand"), 1u);
  EXPECT_EQ(db::find_asset(database, ",,$DEFAULT").get(), static_cast<const void*>(fallback.get()));
}

TEST(AssetDb, MissingDefaultsFailAndLeaveTheDatabaseAsItWas) {
  struct Case {
    const char* what;
    // Each case wraps its own record type, so the loop can run materials, effects and sounds
    // alike.
    std::function<std::optional<ZoneError>(AssetDb&)> resolve;
    std::string_view text;
  };
  const Case cases[] = {
      {"material", [](AssetDb& d) { return error_of(db::resolve<DbMaterial>(d, 4, material(",Foo", 0))); },
       "could not load default asset \"$default\" for asset type material; tried to load \"Foo\""},
      {"effect",
       [](AssetDb& d) {
         auto e = std::make_shared<const DbEffect>(DbEffect{std::make_shared<const std::string>(",fx/boom")});
         return error_of(db::resolve<DbEffect>(d, 4, e));
       },
       "could not load default asset \"misc/missing_fx\" for asset type fx; tried to load \"fx/boom\""},
      {"sound",
       [](AssetDb& d) {
         auto s = std::make_shared<const DbSound>(DbSound{std::make_shared<const std::string>(",weap_fire"), {1}});
         return error_of(db::resolve<DbSound>(d, 4, s));
       },
       "could not load default asset \"null\" for asset type sound; tried to load \"weap_fire\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssetDb database;
    // Gives the material table one entry, so the size check would notice an entry lost as well as
    // one added.
    file(database, 4, "other", 1);
    const auto error = c.resolve(database);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ZoneErrorKind::MissingDefault);
    EXPECT_EQ(error->text(), c.text);
    for (std::size_t t = 0; t < kDbTableCount; ++t) {
      // Table 0 is Materials, which holds "other"; the rest must stay empty, including the table
      // the failed reference searched.
      EXPECT_EQ(database.table(static_cast<DbTable>(t)).size(), t == 0 ? 1u : 0u);
    }
  }
}

// The default has aliases {1, 2} and the reference {9}; neither list may reach the answer, which
// takes only the requested name.
TEST(AssetDb, AMissingSoundIsANewEmptyAliasList) {
  AssetDb database;
  auto null_sound = std::make_shared<const DbSound>(DbSound{std::make_shared<const std::string>("null"), {1, 2}});
  ASSERT_TRUE(db::resolve<DbSound>(database, 2, null_sound).has_value());
  auto wanted = std::make_shared<const DbSound>(DbSound{std::make_shared<const std::string>(",Weap_Fire"), {9}});
  auto answer = db::resolve<DbSound>(database, 8, wanted);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*(*answer)->name, "Weap_Fire");
  EXPECT_TRUE((*answer)->aliases.empty());
}

TEST(AssetDb, RecordsWithoutANameAndWithAnEmptyName) {
  AssetDb database;
  auto nameless = std::make_shared<const DbMaterial>(DbMaterial{nullptr, 3});
  // A null name returns the very record passed in, and the table stays empty.
  EXPECT_EQ(*db::resolve<DbMaterial>(database, 4, nameless), nameless);
  EXPECT_TRUE(database.table(DbTable::Materials).empty());
  const auto empty = file(database, 4, "", 5);
  EXPECT_EQ(database.table(DbTable::Materials).at("").back().record, empty);
  // A lone marker looks up the empty key.
  EXPECT_EQ(ref(database, ","), empty);
}

// Only the plain letter differs in case in the first reference, so it matches. The second changes
// a byte of the accented letter, which is not folded, so it misses and is answered with a copy;
// the default is filed to make that possible.
TEST(AssetDb, OnlyAsciiLettersAreFolded) {
  AssetDb database;
  file(database, 2, "$default", 0);
  const auto accented = file(database, 4, "\xC3\x89t\xC3\xA9", 1);  // "Été"
  EXPECT_EQ(ref(database, ",\xC3\x89T\xC3\xA9"), accented);
  EXPECT_NE(ref(database, ",\xC3\xA9t\xC3\xA9"), accented);  // "été": another name
}

// Zone 16 filed nothing, so the three keys "$default", "made" and "kept" remain. Unloading 2 and 4
// then removes the two filed by zones and leaves the copy alone.
TEST(AssetDb, UnloadingTouchesOnlyTheZonesOwnEntries) {
  AssetDb database;
  file(database, 2, "$default", 0);
  const auto copy = ref(database, ",made");
  file(database, 4, "kept", 4);
  const auto before = database.table(DbTable::Materials).size();
  db::unload_zone(database, 16);
  EXPECT_EQ(database.table(DbTable::Materials).size(), before);
  db::unload_zone(database, 2);
  db::unload_zone(database, 4);
  ASSERT_EQ(database.table(DbTable::Materials).size(), 1u);
  EXPECT_EQ(database.table(DbTable::Materials).at("made").back().record, copy);
}

}  // namespace
}  // namespace assets::zone
