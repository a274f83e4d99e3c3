/*
 * Checks that a run manifest reports the machine, the install and the stages' findings in a fixed
 * shape. The machine is parsed from literal texts, so every test but the last gives the same
 * result wherever it runs. The parsed value is passed to build as its last argument, which keeps
 * build's default from reading the real machine. Small reports that carry little but an
 * environment show how the stages' values are merged.
 */
#include "harness/manifest/manifest.h"

#include <gtest/gtest.h>

namespace harness::manifest {
namespace {

// Three processor blocks on two sockets. The second repeats the first one's (physical id, core id)
// pair and names another model, so a reader that kept the last brand or counted blocks as cores
// would fail. The kernel is in none of the three texts and is set by hand.
SystemInfo machine() {
  SystemInfo info;
  read_cpuinfo(
      "processor\t: 0\nmodel name\t: Test CPU @ 3.0GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 1\nmodel name\t: Other\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 2\nmodel name\t: Other\nphysical id\t: 1\ncore id\t\t: 0\n",
      info);
  read_meminfo("MemTotal:       16384 kB\nMemFree:         1 kB\n", info);
  // PRETTY_NAME comes first and contains NAME=, so the reader must match whole keys to get the
  // plain name.
  read_os_release("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", info);
  info.kernel = "6.1.0";
  return info;
}

StageReport with_environment(std::string name, Json environment) {
  StageReport report = StageReport::make(std::move(name), Status::Passed);
  report.environment = std::move(environment);
  return report;
}

TEST(ManifestSystem, ReadsTheFirstBrandAndCountsCoresAndMemory) {
  const SystemInfo info = machine();
  EXPECT_EQ(info.cpu_brand, "Test CPU @ 3.0GHz");
  EXPECT_EQ(info.logical_cores, 3u);
  EXPECT_EQ(info.physical_cores, 2u);  // (0,0) twice is one core
  EXPECT_EQ(info.memory_bytes, 16384u * 1024);
  EXPECT_EQ(info.os_name, "Debian GNU/Linux");
  EXPECT_EQ(info.os_version, "12");

  // A block without brand or ids still counts as a logical core, while the unknown values stay
  // empty instead of turning into zero or blank text.
  SystemInfo bare;
  read_cpuinfo("processor : 0\n", bare);
  EXPECT_EQ(bare.logical_cores, 1u);
  EXPECT_FALSE(bare.physical_cores);
  EXPECT_FALSE(bare.cpu_brand);
}

TEST(ManifestTime, WritesTheProlepticGregorianDate) {
  struct Case {
    std::uint64_t seconds;
    std::string_view text;
  };
  // The epoch itself, the leap day of a century year divisible by 400 (day 11016), and the last
  // second of a year, where one more would roll over every part of the date.
  for (const Case c : {Case{0, "1970-01-01T00:00:00Z"}, Case{951782400, "2000-02-29T00:00:00Z"},
                       Case{1798761599, "2026-12-31T23:59:59Z"}}) {
    EXPECT_EQ(utc_text(c.seconds), c.text);
  }
}

TEST(ManifestBuild, WithoutAnInstallOrStageEnvironments) {
  const install::InstallLookup lookup{.looked_at = {"--vexa: not given", "VEXA_PATH: not set"}, .found = {}, .prompted = false};
  const Json manifest = build(0, lookup, std::nullopt, "cannot bind socket", {}, machine());
  EXPECT_EQ(manifest["created"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(manifest["crash_capture"], "unavailable: cannot bind socket");
  EXPECT_EQ(manifest["install"], Json::parse(R"({"found": false, "mp_zones": null, "path": null, "source": null,
                                                 "tried": ["--vexa: not given", "VEXA_PATH: not set"]})"));
  // No stage reported these, yet the keys must be present with null; the key list below would fail
  // if they were left out.
  for (const char* key : {"gpu", "display_modes", "cvars"}) EXPECT_TRUE(manifest[key].is_null()) << key;
  EXPECT_EQ(manifest["os"]["family"], "linux");
  EXPECT_EQ(manifest["build"]["target"], "x86_64-pc-linux-gnu");
  EXPECT_EQ(manifest["memory_bytes"], 16384u * 1024);
  EXPECT_EQ(manifest["schema"], 1);
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "cpu", "crash_capture", "created", "cvars", "display_modes", "gpu",
                                            "install", "memory_bytes", "os", "schema"}));
}

// The merge goes key by key, not report by report: b replaces a's gpu, but a's cvars survive
// because b has none. An environment that is no object (c) and a report with none set (d) must
// change nothing.
TEST(ManifestBuild, TheLastStageThatReportsAKeyDecidesIt) {
  const install::InstallLookup lookup{.looked_at = {}, .found = install::InstallCandidate{"VEXA_PATH", "/games/vexa"}, .prompted = false};
  const std::vector<StageReport> reports = {
      with_environment("a", Json{{"gpu", "first"}, {"cvars", {{"r_mode", 1}}}}),
      with_environment("b", Json{{"gpu", "second"}}),
      with_environment("c", Json("not an object")),
      StageReport::make("d", Status::Passed),
  };
  const Json manifest = build(1798761599, lookup, 7, std::nullopt, reports, machine());
  EXPECT_EQ(manifest["gpu"], "second");
  EXPECT_EQ(manifest["cvars"], Json({{"r_mode", 1}}));
  EXPECT_TRUE(manifest["display_modes"].is_null());
  EXPECT_EQ(manifest["crash_capture"], "minidump server");
  EXPECT_EQ(manifest["install"]["found"], true);
  EXPECT_EQ(manifest["install"]["mp_zones"], 7);
  EXPECT_EQ(manifest["install"]["path"], "/games/vexa");
  EXPECT_EQ(manifest["install"]["source"], "VEXA_PATH");
}

// Reads the real machine, so it can only ask for plausible values, not exact ones.
TEST(ManifestSystem, ThisMachineReportsProcessorsAndMemory) {
  const SystemInfo info = read_system();
  EXPECT_GT(info.logical_cores, 0u);
  EXPECT_GT(info.memory_bytes, 0u);
  EXPECT_TRUE(info.kernel);
}

}  // namespace
}  // namespace harness::manifest
