/*
 * Covers the text helpers, the random secret, the scratch folder's life on the real file system,
 * and the address a stage server binds. The last test builds a server from a test install and asks
 * its network directly.
 */
#include "harness/stages/common/net_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/stage/testing/live_install.h"
#include "net/oob.h"
#include "server/core/server.h"
#include "testkit/temp_dir.h"

namespace harness::stages {
namespace {

namespace fs = std::filesystem;

// "clients" stands twice with different values, so the lookups show that the first wins, while the
// joined keys keep both.
TEST(NetStageText, InfoKeysCompareExactlyAndValuesPrintQuotedOrOptional) {
  const net::InfoList info = {{"clients", "34"}, {"Clients", "1"}, {"sv_maxclients", "40"}, {"clients", "9"}};
  EXPECT_EQ(info_value(info, "clients"), "34") << "the first of that key";
  EXPECT_EQ(info_value(info, "CLIENTS"), "") << "no case folding";
  EXPECT_EQ(info_value(info, "hostname"), "");
  EXPECT_EQ(find_info(info, "hostname"), std::nullopt);
  EXPECT_EQ(find_info(info, "Clients"), "1");
  EXPECT_EQ(join_info_keys(info), "clients Clients sv_maxclients clients");
  EXPECT_EQ(join_info_keys({}), "");

  EXPECT_EQ(quoted("say \"hi\"\\\n"), R"("say \"hi\"\\\n")");
  EXPECT_EQ(optional_quoted(std::nullopt), "None");
  EXPECT_EQ(optional_quoted("Server is full."), R"(Some("Server is full."))");
  EXPECT_EQ(optional_number(std::nullopt), "None");
  EXPECT_EQ(optional_number(3), "Some(3)");
}

TEST(NetStageSecrets, EachRunsSecretIsFreshHexThatTravelsInAConnectionlessMessage) {
  const auto first = random_secret("rc", "x");
  const auto second = random_secret("rc", "x");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // Two letters of prefix, 16 bytes as 32 hex digits, one letter of suffix.
  ASSERT_EQ(first->size(), 2 + 32 + 1u);
  EXPECT_TRUE(first->starts_with("rc") && first->ends_with("x"));
  EXPECT_EQ(first->substr(2, 32).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(net::oob::password_fault(*first), std::nullopt);
}

TEST(NetStageScratch, AFolderOfItsOwnThatGoesWithoutFollowingLinks) {
  testkit::TempDir outside;
  const fs::path kept = outside.write("kept/file.txt", "stays");
  // Declared outside the block so that the path is still known after the owners are gone.
  fs::path where;
  {
    auto first = ScratchFolder::create("orvik-scratch-test-");
    auto second = ScratchFolder::create("orvik-scratch-test-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    where = first->path();
    struct stat info {};
    ASSERT_EQ(::stat(where.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Both links lead to things outside the scratch folder, one to a folder and one to a file, so
    // a removal that followed either would destroy the kept file.
    fs::create_directory_symlink(outside / "kept", where / "folder-link");
    fs::create_symlink(kept, where / "file-link");
    // From here two objects have held this folder. At the end of the block the new owner removes
    // it, and the emptied first one must do nothing.
    const ScratchFolder moved = std::move(*first);
    EXPECT_EQ(moved.path(), where);
  }
  EXPECT_FALSE(fs::exists(where));
  EXPECT_TRUE(fs::exists(kept)) << "removal went through a link";
  EXPECT_EQ(testkit::read_text(kept), "stays");
}

}  // namespace
}  // namespace harness::stages

namespace harness {
namespace {

using Install = stage_testing::TestInstall;

TEST(NetStages, TheServersOfTheStagesListenOnLoopbackOnly) {
  const Install install;
  // Port 0 lets the system pick a free port, so the test cannot collide with a server already
  // running.
  const std::vector<std::string> words = {"+set", "net_port", "0"};
  auto made = stages::new_server(install.dir / "install", words, install.dir.path());
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto traffic = (*made)->network->traffic();
  ASSERT_TRUE(traffic.has_value());
  // The port is compared with itself because it is not known beforehand; what is checked is the
  // host.
  EXPECT_EQ(traffic->address, net::Address::v4({127, 0, 0, 1}, traffic->address.port));
}

}  // namespace
}  // namespace harness
