/*
 * Checks the bone name lookups against a small registry filled in two zones, common and map. The
 * fixture records one model in both zones and one with no bones, so that zone order and the
 * difference between empty and unknown show in the results. Both tests build their own fixture and
 * only read from it.
 */
#include "client/models/bone_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testkit/content/registry_filler.h"

namespace models {
namespace {

// The list pointer must not be null, as it is dereferenced unchecked; a null entry inside the list
// becomes "<null>" instead.
std::vector<std::string> texts(const content::SharedNames& names) {
  std::vector<std::string> out;
  for (const auto& name : *names) out.push_back(name ? *name : "<null>");
  return out;
}

struct Fixture {
  content::ContentRegistry registry = content::new_registry();
  Fixture() {
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .model("body", {"tag_origin", "j_spine", "tag_weapon_right"})
        .model("shared", {"tag_common"})
        .model("empty", std::vector<std::string>{});
    // "shared" is recorded again with another bone, so the bone that comes back tells which zone
    // answered.
    testkit::RegistryFiller(registry, content::zone_tag::kMap).model("shared", {"tag_map"}).finish_map("mp_x");
  }
};

TEST(BoneNames, OneModelInTheRegistrysOrderMapZonesFirst) {
  const Fixture f;
  struct Case {
    std::string_view name;
    std::vector<std::string> bones;
  };
  // "BODY" must find what was recorded as "body", and "empty" must succeed with no bones rather
  // than fail.
  const Case cases[] = {
      {"body", {"tag_origin", "j_spine", "tag_weapon_right"}},
      {"BODY", {"tag_origin", "j_spine", "tag_weapon_right"}},
      {"shared", {"tag_map"}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto names = bone_names_of(f.registry, c.name);
    ASSERT_TRUE(names.has_value()) << names.error();
    ASSERT_NE(*names, nullptr);
    EXPECT_EQ(texts(*names), c.bones);
  }
  // The registry's own list, not a copy.
  EXPECT_EQ(bone_names_of(f.registry, "body").value(), content::find_slot7_info(f.registry, "body"));
  // The error repeats the name with the caller's own capitals.
  EXPECT_EQ(bone_names_of(f.registry, "Missing_Model").error(), "model Missing_Model has no bone names");
}

TEST(BoneNames, TheFirstMissingModelEndsAListCollection) {
  const Fixture f;
  const std::string_view all[] = {"body", "empty", "shared"};
  const auto lists = bone_name_lists(f.registry, all);
  ASSERT_TRUE(lists.has_value());
  ASSERT_EQ(lists->size(), 3u);
  EXPECT_EQ(texts((*lists)[0]).size(), 3u);
  EXPECT_TRUE((*lists)[1]->empty());
  EXPECT_EQ(texts((*lists)[2]), std::vector<std::string>{"tag_map"});

  // Two names are unknown here; the error must name "ghost", the earlier one.
  const std::string_view broken[] = {"body", "ghost", "phantom", "shared"};
  EXPECT_EQ(bone_name_lists(f.registry, broken).error(), "model ghost has no bone names");
  EXPECT_TRUE(bone_name_lists(f.registry, {}).value().empty());
}

}  // namespace
}  // namespace models
