// A driver run folder on disk for bundle tests: the root files, stage folders and their logs, screenshots
// and videos, with sizes chosen by the test. Incompressible bytes come from a fixed-seed generator, so a
// file's compressed size is its size and a test can aim just over a cap.
//
//   testkit::RunFolder run;
//   run.stage("01-net-match").screenshot("shot-1.png", 40'000).video("clip.mp4", 200'000).log("harness.log", 10 << 20);
//   auto result = harness::bundle::write(run.path(), out / "b.zip", scrubber, cap);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/temp_dir.h"

namespace testkit {

// `size` bytes that deflate cannot shrink, the same for the same seed.
std::vector<std::uint8_t> incompressible_bytes(std::size_t size, std::uint64_t seed);
// `size` bytes of log-like lines ("line 1 of the log\n", …), cut to the size.
std::string text_bytes(std::size_t size);

class RunFolder {
 public:
  class Stage {
   public:
    Stage(const RunFolder& run, std::string rel) : run_(run), rel_(std::move(rel)) {}
    Stage& file(std::string_view name, std::string_view text);
    Stage& random(std::string_view name, std::size_t size);  // incompressible
    Stage& screenshot(std::string_view name, std::size_t size) { return random(name, size); }
    Stage& video(std::string_view name, std::size_t size) { return random(name, size); }
    Stage& log(std::string_view name, std::size_t size);
    std::filesystem::path path() const;

   private:
    const RunFolder& run_;
    std::string rel_;
  };

  RunFolder();  // manifest.json, summary.json (no stages) and harness.log at the root
  const std::filesystem::path& path() const { return dir_.path(); }
  const TempDir& dir() const { return dir_; }
  // A folder below stages/ (made when the first file goes in).
  Stage stage(std::string_view folder) const { return Stage(*this, "stages/" + std::string(folder)); }
  Stage root() const { return Stage(*this, ""); }

 private:
  TempDir dir_;
  mutable std::uint64_t seed_ = 1;
  friend class Stage;
};

}  // namespace testkit
