// Links, attachments and model parts through the script host.
#include <gtest/gtest.h>

#include "content/registry.h"
#include "logging/capture.h"
#include "server/game/link/attach.h"
#include "server/game/link/testing/mover_scene.h"
#include "server/core/precache.h"
#include "server/core/ui.h"

namespace server::script {
namespace {

using link::testing::MoverScene;
using testing::integer;
using testing::str;
using testing::vec;

// The wrappers differ mostly in how many arguments they forward, because the commands react to the
// count: attach1 leaves out the tag, and linkToOffset sends three arguments so that the absence of
// a fourth can be tested.
constexpr std::string_view kScript = R"(
linkTo(p) { self linkto(p); }
linkToTag(p, t) { self linkto(p, t); }
linkToOffset(p, t, o) { self linkto(p, t, o); }
enable() { self enablelinkto(); }
attach1(m) { self attach(m); }
attach2(m, t) { self attach(m, t); }
attach3(m, t, i) { self attach(m, t, i); }
detach2(m, t) { self detach(m, t); }
size() { return self getattachsize(); }
modelAt(i) { return self getattachmodelname(i); }
tagAt(i) { return self getattachtagname(i); }
ignoresAt(i) { return self getattachignorecollision(i); }
hide(p) { self hidepart(p); }
hideIn(p, m) { self hidepart(p, m); }
show(p) { self showpart(p); }
showAll() { self showallparts(); }
numParts(m) { return getnumparts(m); }
partName(m, i) { return getpartname(m, i); }
)";

// The scene's error list grows from call to call, and last_error reads its newest entry, or an
// empty string when there is none. A test that expects success must clear the list or run before
// the first refusal, since an old message stays in it.
struct LinkBuiltins : ::testing::Test {
  LinkBuiltins() : s(kScript) {}
  std::string last_error() { return s.run.errors.empty() ? std::string() : s.run.errors.back(); }
  gsc::Value ent(std::uint16_t n) { return game::entity_value(s.run.vm(), n); }
  MoverScene s;
};

TEST_F(LinkBuiltins, LinkToRefusals) {
  const std::uint16_t crate = s.tagged_model();
  const std::uint16_t plain = s.place({});
  const std::uint16_t world = s.place({.classname = "worldspawn"});
  s.entity(world).kind = EntityKind::World;
  s.entity(world).flags = 0;
  s.call_on(world, "linkTo", {ent(crate)});
  EXPECT_EQ(last_error(), "entity (classname: 'worldspawn') does not currently support linkTo");
  s.call_on(plain, "linkTo", {integer(3)});
  EXPECT_EQ(last_error(), "not an entity");
  // Once an offset is given, a further argument is required. Messages count from 1: parent 1, tag
  // 2, offset 3, so the absent one is parameter 4.
  s.call_on(plain, "linkToOffset", {ent(crate), str("tag_top"), vec(0, 0, 1)});
  EXPECT_EQ(last_error(), "parameter 4 does not exist");
  // The tag comes back in lower case in the message, and TAG_TOP below finds the same tag as
  // tag_top, so tag lookup here does not depend on case.
  s.call_on(plain, "linkToTag", {ent(crate), str("Tag_Gone")});
  EXPECT_EQ(last_error(), "failed to link entity since tag 'tag_gone' does not exist in parent model 'crate_mp'");
  s.run.errors.clear();
  // This successful link makes plain a child of crate, which is what turns the later attempt to
  // link crate to plain into a loop.
  s.call_on(plain, "linkToTag", {ent(crate), str("TAG_TOP")});
  EXPECT_TRUE(s.run.errors.empty());
  ASSERT_TRUE(s.entity(plain).link);
  // The loop is refused; the diagnosis reports the parent's missing model first.
  s.call_on(crate, "linkTo", {ent(plain)});
  EXPECT_EQ(last_error(), "failed to link entity since parent has no model");
  // A refused link must leave the entity without a link, not with a half-made one.
  EXPECT_FALSE(s.entity(crate).link);
}

TEST_F(LinkBuiltins, EnableLinkTo) {
  const std::uint16_t light = s.place({.classname = "light"});
  // With the flags cleared the first enable is accepted in silence. The second differs only in
  // coming after it, so the refusal shows that the first call left its mark on the entity.
  s.entity(light).flags = 0;
  s.run.errors.clear();
  s.call_on(light, "enable");
  EXPECT_TRUE(s.run.errors.empty());
  s.call_on(light, "enable");
  EXPECT_EQ(last_error(), "entity already has linkTo enabled");
  const std::uint16_t rifle = s.place({.classname = "weapon_rifle_mp"});
  s.entity(rifle).kind = EntityKind::Item;
  s.entity(rifle).flags = 0;
  s.call_on(rifle, "enable");
  EXPECT_EQ(last_error(), "entity (classname: 'weapon_rifle_mp') does not currently support enableLinkTo");
}

TEST_F(LinkBuiltins, TheTwentiethAttachmentFailsAndIsLogged) {
  const std::uint16_t crate = s.place({.model = "crate_mp"});
  // Nineteen attachments fill the entity. The tag differs each time because the same model on the
  // same tag would be refused as a duplicate. crate_mp has just three bones, so most of these tags
  // are not on it: attaching does not require the tag to exist.
  for (int i = 0; i < 19; ++i) {
    s.call_on(crate, "attach2", {str("FLAG_MP"), str(fmt::format("Tag_{}", i))});
  }
  EXPECT_TRUE(s.run.errors.empty());
  EXPECT_EQ(s.call_on(crate, "size")->as_int(), 19);
  // Names are read back in lower case, however the script wrote them.
  EXPECT_EQ(s.call_on(crate, "modelAt", {integer(0)})->text().view(), "flag_mp");
  EXPECT_EQ(s.call_on(crate, "tagAt", {integer(0)})->text().view(), "tag_0");
  EXPECT_EQ(s.call_on(crate, "ignoresAt", {integer(0)})->as_int(), 0);
  // Only the refused attach runs inside the capture, so exactly one event is expected. The script
  // error names the model and tag, while the logged event carries the reason.
  const auto events = logging::capture_events([&] { s.call_on(crate, "attach2", {str("flag_mp"), str("tag_x")}); });
  EXPECT_EQ(last_error(), "failed to attach model 'flag_mp' to tag 'tag_x'");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "too many attached models on one entity");
  EXPECT_EQ(events[0].field("model"), "flag_mp");
  EXPECT_EQ(s.call_on(crate, "size")->as_int(), 19);
  // With 19 attachments the valid indices are 0 to 18, so these are the nearest values outside
  // either end.
  for (const std::int32_t bad : {19, -1}) {
    s.call_on(crate, "modelAt", {integer(bad)});
    EXPECT_EQ(last_error(), "bad index");
  }
}

TEST_F(LinkBuiltins, AttachAndDetachRules) {
  const std::uint16_t crate = s.place({.model = "crate_mp"});
  s.call_on(crate, "attach3", {str("flag_mp"), str("TAG_TOP"), integer(1)});
  EXPECT_EQ(s.call_on(crate, "ignoresAt", {integer(0)})->as_int(), 1);
  // The duplicate check ignores case, but the message quotes the model as the script wrote it.
  s.call_on(crate, "attach2", {str("Flag_MP"), str("tag_top")});
  EXPECT_EQ(last_error(), "model 'Flag_MP' already attached to tag 'tag_top'");
  s.call_on(crate, "attach1", {str("nothing_mp")});
  EXPECT_EQ(last_error(), "failed to attach model 'nothing_mp' to tag ''");
  // Index 1 would be the second attachment. Its absence shows that the failed attach of nothing_mp
  // added no entry.
  s.call_on(crate, "modelAt", {integer(1)});
  EXPECT_EQ(last_error(), "bad index");
  // Detaching needs the tag to match as well as the model: flag_mp is attached, but to tag_top and
  // not to an empty tag. The refusal also prints the current attachments to the console.
  s.call_on(crate, "detach2", {str("flag_mp"), str("")});
  EXPECT_EQ(last_error(), "failed to detach model 'flag_mp' from tag ''");
  const auto console = s.run.console();
  // The size is asserted first because size() - 2 is unsigned and would wrap round on a shorter
  // console.
  ASSERT_GE(console.size(), 2u);
  EXPECT_EQ(console[console.size() - 2], "Current attachments:");
  EXPECT_EQ(console.back(), "model: 'flag_mp', tag: 'tag_top'");
  s.run.errors.clear();
  s.call_on(crate, "detach2", {str("FLAG_mp"), str("Tag_Top")});
  EXPECT_TRUE(s.run.errors.empty());
  EXPECT_EQ(s.call_on(crate, "size")->as_int(), 0);
}

TEST_F(LinkBuiltins, PartsAreNumberedAcrossTheModels) {
  const std::uint16_t crate = s.tagged_model();  // crate_mp (3 bones), flag_mp (2 bones)
  // Parts are numbered through the entity's model and then its attachments: crate_mp has 0 to 2
  // and flag_mp has 3 and 4. Part 0 is the top bit of word 0, so part 4 is 0x80000000 >> 4, or
  // 0x08000000.
  s.call_on(crate, "hide", {str("TAG_FLAG_TIP")});
  EXPECT_EQ(s.entity(crate).hidden_parts[0], 0x80000000u >> 4);
  // The same name on the entity's own model is found first, unless a model is named.
  s.call_on(crate, "hide", {str("tag_origin")});
  EXPECT_EQ(s.entity(crate).hidden_parts[0], (0x80000000u >> 4) | 0x80000000u);
  // Naming flag_mp skips the crate's own tag_origin, part 0, and hides part 3. Bits add up, giving
  // 0x98000000 for parts 0, 3 and 4.
  s.call_on(crate, "hideIn", {str("tag_origin"), str("FLAG_MP")});
  EXPECT_EQ(s.entity(crate).hidden_parts[0], (0x80000000u >> 4) | (0x80000000u >> 3) | 0x80000000u);
  // Showing without a model name follows the same first match as hiding, so part 0 reappears and
  // the flag's tag_origin stays hidden.
  s.call_on(crate, "show", {str("tag_origin")});
  EXPECT_EQ(s.entity(crate).hidden_parts[0], (0x80000000u >> 4) | (0x80000000u >> 3));
  // tag_top is on the crate, but a named model confines the search to that model.
  s.call_on(crate, "hideIn", {str("tag_top"), str("flag_mp")});
  EXPECT_EQ(last_error(), "cannot find part 'tag_top' in entity model 'flag_mp'");
  s.call_on(crate, "hide", {str("Tag_None")});
  EXPECT_EQ(last_error(), "cannot find part 'tag_none' in entity model");
  s.call_on(crate, "showAll");
  EXPECT_EQ(s.entity(crate).hidden_parts, (std::array<std::uint32_t, 4>{}));
  const std::uint16_t bare = s.place({});
  s.call_on(bare, "hide", {str("tag_origin")});
  EXPECT_EQ(last_error(), "entity has no model");
  s.call_on(bare, "showAll");
  EXPECT_EQ(last_error(), "entity has no model");
  // Indices from 128 share the last word's bits.
  EXPECT_EQ(link::part_word(130), 3u);
  EXPECT_EQ(link::part_bit(130), 0x80000000u >> 2);
}

TEST_F(LinkBuiltins, ModelPartQueries) {
  EXPECT_EQ(s.run.call("numParts", {str("CRATE_MP")})->as_int(), 3);
  EXPECT_EQ(s.run.call("partName", {str("crate_mp"), integer(2)})->text().view(), "tag_side");
  s.run.call("partName", {str("crate_mp"), integer(3)});
  EXPECT_EQ(last_error(), "index out of range (0 - 2)");
  // Index 0 is reasonable, so the error comes from the model lookup. In the next call the string
  // index is reported instead of the same unknown model, which means argument types are checked
  // before the lookup.
  s.run.call("partName", {str("nothing_mp"), integer(0)});
  EXPECT_EQ(last_error(), "model 'nothing_mp' not found");
  s.run.call("partName", {str("nothing_mp"), str("0")});
  EXPECT_EQ(last_error(), "type string is not an int");
}

TEST_F(LinkBuiltins, TheNetworkFormSkipsUnprecachedModelsAndCapsTagIndices) {
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back(fmt::format("bone_{}", i));
  testkit::RegistryFiller(s.run.registry, content::zone_tag::kCommon).model("tall_mp", many).model("tall2_mp", many);
  // Positions in this list start at 1 and are the model numbers expected in the slots below.
  precache::NameList& models = s.server().ui.precache[static_cast<std::size_t>(PrecacheKind::Models)];
  models.append("tall_mp");   // 1
  models.append("flag_mp");   // 2
  models.append("tall2_mp");  // 3
  const std::uint16_t e = s.place({.model = "tall_mp"});
  s.entity(e).attachments = {{"crate_mp", "bone_3", false},  // never precached: no word, no bones
                             {"flag_mp", "bone_3", false},
                             {"tall2_mp", "tag_flag_tip", false},
                             {"flag_mp", "bone_99", false}};
  s.entity(e).hidden_parts = {1, 2, 3, 4};
  // The 300th bone is bone_97 of tall2_mp (200 + 2 bones before it).
  s.entity(e).attachments.push_back({"flag_mp", "bone_97", false});
  net::EntityState state;
  link::model_and_attachments(s.server(), e, state);
  EXPECT_EQ(state.words[3], 4u);
  // A slot holds the model number in its low ten bits and the tag index above them. bone_3 is the
  // fourth bone of tall_mp, and tag indices start at 1, so flag_mp on it gives 2 | (4 << 10) =
  // 4098.
  EXPECT_EQ(state.slots[0], 2u | (4u << 10));
  // tag_flag_tip is the second bone of flag_mp, after the 200 of tall_mp, hence 202. crate_mp's
  // three bones would have made it 205 had they been counted.
  EXPECT_EQ(state.slots[1], 3u | (202u << 10));
  EXPECT_EQ(state.slots[2], 2u | (255u << 10));
  EXPECT_EQ(state.slots[3], 2u | (255u << 10));
  // Five attachments less the skipped crate_mp fill slots 0 to 3 without a gap, so the fifth slot
  // stays zero.
  EXPECT_EQ(state.slots[4], 0u);
  // The client reads a tag index back over the same models.
  const std::array<std::string_view, 3> names = {"tall_mp", "flag_mp", "tall2_mp"};
  EXPECT_EQ(*content::nth_entry_by_name(s.run.registry, names, 202), "tag_flag_tip");
  EXPECT_EQ(*content::nth_entry_by_name(s.run.registry, names, 203), "bone_0");
  // Entries count from 1 and the three models hold 200 + 2 + 200 = 402, so 0 and 403 are the first
  // values outside the range.
  EXPECT_FALSE(content::nth_entry_by_name(s.run.registry, names, 0));
  EXPECT_FALSE(content::nth_entry_by_name(s.run.registry, names, 403));
}

}  // namespace
}  // namespace server::script
