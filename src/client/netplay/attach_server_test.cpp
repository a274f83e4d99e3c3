// The server's attachment words read back by the client: what the server's attach and network form write
// for an entity must name the same models and tags here, over the same models.
#include <gtest/gtest.h>

#include "client/netplay/attach.h"
#include "server/core/precache.h"
#include "server/core/ui.h"
#include "server/game/link/attach.h"
#include "server/game/link/testing/mover_scene.h"

namespace netplay {
namespace {

TEST(AttachmentsFromTheServer, WordsResolveToTheModelsAndTagsAttached) {
  server::link::testing::MoverScene s;
  testkit::RegistryFiller(s.run.registry, content::zone_tag::kCommon)
      .model("soldier_mp", std::vector<std::string>{"tag_origin", "j_spine", "j_head"})
      .model("helmet_mp", std::vector<std::string>{"tag_visor", "tag_lamp"});
  server::precache::NameList& models =
      s.server().ui.precache[static_cast<std::size_t>(server::PrecacheKind::Models)];
  for (const char* name : {"soldier_mp", "crate_mp", "helmet_mp", "flag_mp"}) models.append(name);
  const std::uint16_t soldier = s.place({.model = "soldier_mp"});
  ASSERT_TRUE(server::link::attach_model(s.server(), soldier, "helmet_mp", "J_Head", false));
  ASSERT_TRUE(server::link::attach_model(s.server(), soldier, "flag_mp", "tag_lamp", false));  // on the helmet
  ASSERT_TRUE(server::link::attach_model(s.server(), soldier, "crate_mp", "", false));
  net::EntityState state;
  server::link::model_and_attachments(s.server(), soldier, state);

  // The client's game state holds the server's precache names as config strings.
  net::ui::GameState game_state;
  game_state.config_strings.resize(net::ui::kConfigStringCount);
  for (std::size_t i = 0; i < models.size(); ++i) game_state.config_strings[net::ui::kModelBase + 1 + i] = models[i];

  EXPECT_EQ(attach::resolve_tag(game_state, s.run.registry, state.slots, "soldier_mp"),
            (std::vector<attach::Attached>{{"helmet_mp", "j_head"}, {"flag_mp", "tag_lamp"}, {"crate_mp", ""}}));
}

}  // namespace
}  // namespace netplay
