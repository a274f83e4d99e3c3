/*
 * Checks the builtin registry through its public calls: names and ids must map to each other both
 * ways, chosen names must keep their ids, and registering and marking must handle letter case,
 * repeats, unknown names and a full list as declared. Each test but the last builds its own
 * registry with standard_names, so names registered or marked in one test do not reach another.
 * The last test starts from an empty list and map, which lets it count up to the id limit.
 */
#include "gsc/builtins.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "util/check.h"

namespace gsc {
namespace {

// The class counts add up to the method list: 83 + 18 + 22 + 25 + 82 = 230. Adding a builtin to
// the registry changes these totals, so they have to be updated together.
TEST(BuiltinNames, TableSizesAndClasses) {
  const BuiltinNames names = builtins::standard_names();
  EXPECT_EQ(names.function_names.size(), 204u);
  EXPECT_EQ(names.function_ids.size(), 204u);
  EXPECT_EQ(names.method_names.size(), 230u);
  EXPECT_EQ(names.method_ids.size(), 230u);
  ASSERT_EQ(names.method_class.size(), 230u);
  std::array<int, 5> per_class{};
  for (const auto cls : names.method_class) {
    // Ends the test before a class number of 5 or more could index past per_class.
    ASSERT_LT(cls, 5);
    ++per_class[cls];
  }
  EXPECT_EQ(per_class, (std::array<int, 5>{83, 18, 22, 25, 82}));
  EXPECT_EQ(names.developer_functions.size(), 16u);
  EXPECT_EQ(names.developer_methods.size(), 3u);
  // The lists and maps are inverse of each other.
  for (std::size_t id = 0; id < names.function_names.size(); ++id) {
    // An empty optional is unequal to every id, so a name missing from the map fails here too.
    // Together with the equal sizes checked above, the round trip leaves no room for a stray map
    // entry.
    EXPECT_EQ(builtins::function_id(names, names.function_names[id]), id) << names.function_names[id];
  }
  for (std::size_t id = 0; id < names.method_names.size(); ++id) {
    EXPECT_EQ(builtins::method_id(names, names.method_names[id]), id) << names.method_names[id];
  }
}

// The method rows pin the first and last id of each class's block: 0 to 82, 83 to 100, 101 to 122,
// 123 to 147 and 148 to 229. A name inserted in the middle shifts the ids behind it and shows up
// here.
TEST(BuiltinNames, FixedIds) {
  const BuiltinNames names = builtins::standard_names();
  struct Case {
    std::string_view name;
    bool is_method;
    std::uint16_t id;
    bool developer;
    int method_class;  // -1 for functions
  };
  const Case cases[] = {
      {"createprintchannel", false, 0, true, -1},
      {"iprintln", false, 4, false, -1},
      {"weaponfiretime", false, 123, false, -1},
      {"isweaponcliponly", false, 124, false, -1},
      {"isweapondetonationtimed", false, 125, false, -1},
      {"weaponclipsize", false, 126, false, -1},  // after the repeated "weaponfiretime"
      {"logstring", false, 8, false, -1},
      {"objective_add", false, 34, false, -1},
      {"vectornormalize", false, 80, false, -1},
      {"resettimeout", false, 122, false, -1},
      {"map_restart", false, 156, false, -1},
      {"openfile", false, 176, true, -1},
      {"fgetarg", false, 181, true, -1},
      {"tablelookup", false, 201, false, -1},
      {"endlobby", false, 203, false, -1},
      {"giveweapon", true, 0, false, 0},
      {"iprintln", true, 55, false, 0},
      {"setrank", true, 82, false, 0},
      {"moveto", true, 83, false, 1},
      {"devaddpitch", true, 92, true, 1},
      {"devaddyaw", true, 93, true, 1},
      {"devaddroll", true, 94, true, 1},
      {"physicslaunch", true, 100, false, 1},
      {"settext", true, 101, false, 2},
      {"destroy", true, 118, false, 2},
      {"setgametypestring", true, 122, false, 2},
      {"fireweapon", true, 142, false, 3},
      {"freehelicopter", true, 123, false, 3},
      {"setdamagestage", true, 147, false, 3},
      {"attach", true, 148, false, 4},
      {"delete", true, 178, false, 4},
      {"radiusdamage", true, 204, false, 4},
      {"itemweaponsetammo", true, 229, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.is_method) {
      // Has to be an ASSERT: the id indexes method_class two lines down, and a failure leaves the
      // whole test, not just this row.
      ASSERT_EQ(builtins::method_id(names, c.name), c.id);
      EXPECT_EQ(builtins::is_developer_method(names, c.id), c.developer);
      EXPECT_EQ(names.method_class[c.id], c.method_class);
    } else {
      ASSERT_EQ(builtins::function_id(names, c.name), c.id);
      EXPECT_EQ(builtins::is_developer_function(names, c.id), c.developer);
    }
  }
}

// Functions and methods are numbered separately, each from 0, so one text can hold two ids:
// "logstring" is function 8 and method 222.
TEST(BuiltinNames, NamesInBothSpacesHaveUnrelatedIds) {
  const BuiltinNames names = builtins::standard_names();
  struct Case {
    std::string_view name;
    std::uint16_t function_id;
    std::uint16_t method_id;
    std::uint8_t method_class;
  };
  const Case cases[] = {
      {"iprintln", 4, 55, 0},   {"iprintlnbold", 5, 56, 0},   {"spawn", 11, 57, 0},
      {"logstring", 8, 222, 4}, {"radiusdamage", 114, 204, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(builtins::function_id(names, c.name), c.function_id);
    ASSERT_EQ(builtins::method_id(names, c.name), c.method_id);
    EXPECT_EQ(names.method_class[c.method_id], c.method_class);
  }
  // A function name is not a method name unless a method table lists it too.
  EXPECT_FALSE(builtins::method_id(names, "isdefined").has_value());
  EXPECT_FALSE(builtins::function_id(names, "giveweapon").has_value());
}

TEST(BuiltinNames, LookupIsByteExactWhileRegisterFolds) {
  BuiltinNames names = builtins::standard_names();
  // The lookup does not fold, so "Print" is not found although "print" is registered with id 2.
  EXPECT_FALSE(builtins::function_id(names, "Print").has_value());
  const auto before = names.function_names.size();
  const auto again = builtins::register_name(names.function_names, names.function_ids, "Print");
  EXPECT_EQ(again.id, 2);
  EXPECT_FALSE(again.added);
  EXPECT_EQ(names.function_names.size(), before);

  const auto fresh = builtins::register_name(names.function_names, names.function_ids, "MyNewThing");
  EXPECT_TRUE(fresh.added);
  // A new id is the list's length before the append, which keeps ids equal to list positions.
  EXPECT_EQ(fresh.id, before);
  EXPECT_EQ(names.function_names.back(), "mynewthing");
}

TEST(BuiltinNames, MarkingFoldsAndIgnoresUnknownNames) {
  BuiltinNames names = builtins::standard_names();
  builtins::mark_developer_function(names, "IsDefined");
  builtins::mark_developer_function(names, "no_such_builtin");
  builtins::mark_developer_method(names, "no_such_method");
  EXPECT_TRUE(builtins::is_developer_function(names, *builtins::function_id(names, "isdefined")));
  // The 16 standard developer functions plus "isdefined" make 17; the unknown name adds nothing.
  EXPECT_EQ(names.developer_functions.size(), 17u);
  EXPECT_EQ(names.developer_methods.size(), 3u);
}

TEST(BuiltinNames, RegistryRefusesThe65537thName) {
  std::vector<std::string> list;
  BuiltinIdMap ids;
  // Takes up ids 0 to 65535, every value a u16 can hold.
  for (std::size_t i = 0; i < builtins::kMaxBuiltins; ++i) {
    ASSERT_TRUE(builtins::register_name(list, ids, "n" + std::to_string(i)).added);
  }
  // A name already present needs no new id, so it still succeeds on a full list; only a new name
  // throws.
  EXPECT_EQ(builtins::register_name(list, ids, "n65535").id, 65535);
  EXPECT_THROW(builtins::register_name(list, ids, "one_too_many"), util::InternalFailure);
}

}  // namespace
}  // namespace gsc
