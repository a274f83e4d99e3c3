/*
 * Checks the builtin tables against the compiler's list of standard names, and pins their sizes,
 * lookup order and shared handlers. Two helpers flatten the slices into names, one keeping repeats
 * and one collapsing them, and the tests compare the results with written-out lists. Functions and
 * methods go through the same helpers but stay in separate tables. Slice positions and entry
 * counts are literal numbers, so adding, removing or moving a builtin means updating them here.
 */
#include "server/script/registry.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/builtins.h"

namespace server::script {
namespace {

// Keeps table order and repeats, so the size of the result counts entries rather than distinct
// names.
template <class Handler>
std::vector<std::string> names_of(BuiltinSlices<Handler> slices) {
  std::vector<std::string> names;
  for (const auto& slice : slices) {
    for (const auto& entry : slice) names.emplace_back(entry.name);
  }
  return names;
}

// The predicate sees the whole entry. A name that matches twice appears once, and no match gives
// an empty set.
template <class Handler, class Pred>
std::set<std::string> names_where(BuiltinSlices<Handler> slices, Pred pred) {
  std::set<std::string> names;
  for (const auto& slice : slices) {
    for (const auto& entry : slice) {
      if (pred(entry)) names.emplace(entry.name);
    }
  }
  return names;
}

TEST(BuiltinRegistry, HoldsTheCompilersVocabularyInItsSlices) {
  const gsc::BuiltinNames vocabulary = gsc::builtins::standard_names();
  const std::vector<std::string> functions = names_of(function_slices());
  const std::vector<std::string> methods = names_of(method_slices());
  EXPECT_EQ(functions.size(), 204u);
  EXPECT_EQ(methods.size(), 231u);
  EXPECT_EQ(std::set<std::string>(functions.begin(), functions.end()),
            std::set<std::string>(vocabulary.function_names.begin(), vocabulary.function_names.end()));
  EXPECT_EQ(std::set<std::string>(methods.begin(), methods.end()),
            std::set<std::string>(vocabulary.method_names.begin(), vocabulary.method_names.end()));
  // One fewer than the 231 entries: a single method name is listed twice, which the set comparison
  // above cannot show.
  EXPECT_EQ(std::set<std::string>(methods.begin(), methods.end()).size(), 230u);

  std::vector<std::size_t> function_sizes, method_sizes;
  for (const auto& slice : function_slices()) function_sizes.push_back(slice.size());
  for (const auto& slice : method_slices()) method_sizes.push_back(slice.size());
  // The sizes add up to the totals above: 149 + 15 + 7 + 10 + 13 + 5 + 5 is 204, and the method
  // sizes give 231 in the same way.
  EXPECT_EQ(function_sizes, (std::vector<std::size_t>{149, 15, 7, 10, 13, 5, 5}));
  EXPECT_EQ(method_sizes, (std::vector<std::size_t>{54, 59, 33, 17, 25, 5, 34, 4}));
  EXPECT_EQ(function_slices()[0][0].name, "isdefined");
  // The last method slice holds 4 entries, so index 3 is the end of the whole method table.
  EXPECT_EQ(method_slices()[7][3].name, "sightconetrace");
}

TEST(BuiltinRegistry, TheFirstEntryOfANameWins) {
  const std::vector<std::string> names = {"getspeed", "spawn", "nosuchmethod"};
  const auto bindings = bind_names(names, method_slices());
  // A wrong count ends the test here, because the lines below index three bindings.
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_TRUE(bindings[0].found);
  EXPECT_EQ(bindings[0].slice, 1);  // the player methods, ahead of the vehicles' getspeed
  // The entry index counts from the start of its own slice, not across all slices.
  EXPECT_EQ(method_slices()[1][bindings[0].entry].name, "getspeed");
  EXPECT_TRUE(bindings[1].found);
  EXPECT_EQ(bindings[1].slice, 1);
  EXPECT_FALSE(bindings[2].found);
  EXPECT_EQ(bindings[2].name, "nosuchmethod");

  // Functions and methods are separate name spaces.
  const auto functions = bind_names(names, function_slices());
  EXPECT_TRUE(functions[1].found);
  EXPECT_EQ(functions[1].slice, 0);
  EXPECT_FALSE(functions[0].found);
  EXPECT_TRUE(bind_names({}, function_slices()).empty());
}

TEST(BuiltinRegistry, StubsAndSharedHandlers) {
  const auto stub = [](const auto& entry) { return entry.is_stub(); };
  EXPECT_EQ(names_where(function_slices(), stub),
            (std::set<std::string>{"quitlobby", "quitparty", "startparty", "startprivatematch", "searchforonlinegames"}));
  EXPECT_EQ(names_where(method_slices(), stub), (std::set<std::string>{"sendleaderboards"}));
  for (const auto& slice : function_slices()) {
    for (const auto& entry : slice) {
      if (entry.is_stub()) {
        EXPECT_EQ(entry.stub, "M5 connect and play");
      }
    }
  }

  // Scans in table order and returns the first match, the same precedence that bind_names is
  // tested for.
  const auto handler_of = [](BuiltinSlices<FunctionHandler> slices, std::string_view name) {
    for (const auto& slice : slices) {
      for (const auto& entry : slice) {
        if (entry.name == name) return entry.handler;
      }
    }
    return FunctionHandler{};
  };
  // The handler bound to precacherumble is the reference that each name in the list below must
  // share.
  const FunctionHandler nothing = handler_of(function_slices(), "precacherumble");
  for (const std::string_view name : {"matchend", "setplayerteamrank", "sendranks", "endparty", "endlobby",
                                      "playrumbleonposition", "playrumblelooponposition", "stopallrumbles", "openfile",
                                      "closefile", "fprintln", "fprintfields", "freadln", "fgetarg"}) {
    EXPECT_EQ(handler_of(function_slices(), name), nothing) << name;
  }
  EXPECT_EQ(handler_of(function_slices(), "issplitscreen"), handler_of(function_slices(), "getstarttime"));
}

TEST(BuiltinRegistry, EveryNameIsServed) {
  const auto unserved = [](const auto& entry) { return !entry.is_served(); };
  EXPECT_EQ(names_where(function_slices(), unserved), std::set<std::string>{});
  EXPECT_EQ(names_where(method_slices(), unserved), std::set<std::string>{});
}

}  // namespace
}  // namespace server::script
