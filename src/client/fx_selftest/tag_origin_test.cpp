/*
 * Checks the model search against small registries filled by hand: first with chosen name lists,
 * where case, near matches, missing bones and name order decide the result, then through the
 * bolted check, which takes its names from the registry itself.
 */
#include "client/fx_selftest/tag_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testkit/content/registry_filler.h"

namespace fx_selftest {
namespace {

TEST(TagOriginModel, TheFirstNameWithTheBoneWhateverItsCase) {
  content::ContentRegistry registry = content::new_registry();
  // The near_miss bones have one character added at the end, one added at the front and one cut
  // off, so a prefix, suffix or substring comparison would wrongly accept one of them.
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .model("upper", std::vector<std::string>{"tag_weapon", "TAG_ORIGIN"})
      .model("near_miss", {"tag_origin2", "xtag_origin", "tag_origi"})
      .model("bare", std::vector<std::string>{})
      .model("plain", {"tag_origin"});
  testkit::RegistryFiller(registry, content::zone_tag::kMap).model("map_model", {"Tag_Origin"}).finish_map("mp_x");
  struct Case {
    std::string_view name;
    std::vector<std::string> names;
    std::optional<std::string> model;
  };
  // In the list with an unknown name, plain wins although upper was added to the registry first,
  // so the list's order counts.
  const Case cases[] = {
      {"upper case qualifies", {"upper"}, "upper"},
      {"longer and shorter names do not", {"near_miss"}, std::nullopt},
      {"no bones", {"bare"}, std::nullopt},
      {"unknown names are passed over", {"nothing", "near_miss", "plain", "upper"}, "plain"},
      {"order of the names decides", {"upper", "plain"}, "upper"},
      {"map zone models", {"map_model"}, "map_model"},
      {"no names", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_tag_origin_model(c.names, registry), c.model);
  }
}

TEST(TagOriginModel, TheBoltedCheckLooksAtEveryLoadedModel) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller(registry, content::zone_tag::kCommon).model("a_body", {"tag_eye"}).model("z_tagged", {"tag_origin"});
  EXPECT_EQ(bolted_effect_model(registry), "z_tagged");

  content::ContentRegistry without = content::new_registry();
  testkit::RegistryFiller(without, content::zone_tag::kCommon).model("a_body", std::vector<std::string>{"tag_eye", "tag_origin2"});
  EXPECT_EQ(bolted_effect_model(without), std::unexpected(std::string("no loaded script model with tag_origin")));
  // A registry with no models ends in the same text as one whose models lack the bone.
  EXPECT_EQ(bolted_effect_model(content::new_registry()).error(), "no loaded script model with tag_origin");
}

}  // namespace
}  // namespace fx_selftest
