/*
 * Writes the minimal install to a temporary tree and checks it twice over: the locator must find
 * it by its path, and each base zone must open and decode to no assets.
 */
#include "testkit/install/minimal_server.h"

#include <gtest/gtest.h>

#include "assets/zone/load.h"
#include "install/locate.h"
#include "platform/env.h"

namespace testkit {
namespace {

// Accepts every type, nested assets and data included, so a count of zero means the zone is empty
// and not that the filter held something back.
class Everything final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return true; }
};

TEST(MinimalServerInstall, IsFoundAndItsZonesLoadEmpty) {
  InstallTree tree;
  minimal_server_install().write(tree);
  const platform::FakeEnvironment env;
  ::install::InstallHost host;
  host.env = &env;
  const auto lookup = ::install::find_install({.arg_path = tree.root()}, host);
  ASSERT_TRUE(lookup.found.has_value());
  EXPECT_EQ(lookup.found->path, tree.root());

  for (const std::string_view zone : kBaseZones) {
    SCOPED_TRACE(zone);
    auto loaded = assets::zone::open_fastfile(tree / ("zone/english/" + std::string(zone) + ".ff"));
    ASSERT_TRUE(loaded.has_value());
    std::size_t assets = 0;
    // The callback's own count is checked beside the summary's, so the two must agree on zero.
    const auto summary = assets::zone::decode_assets(std::move(*loaded), Everything(), [&](assets::zone::ZoneAsset) { ++assets; });
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->asset_count, 0u);
    EXPECT_EQ(assets, 0u);
  }
}

}  // namespace
}  // namespace testkit
