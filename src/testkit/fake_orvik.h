// The fake client program fake-orvik (program/fake_orvik.cpp) and what a test hands it: the folder of its
// answers and the environment that points a driver and the fake at it.
//
//   testkit::TempDir dir;
//   const auto env = testkit::fake_orvik_env(dir, program, {.out = "pass a\n", .err = "", .exit_code = 0});
//   const auto run = testkit::run_in_child([] { ... the stage ... }, env);
#pragma once

#include <filesystem>
#include <cstddef>
#include <map>
#include <string>

#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace testkit {

// What the fake's --input-selftest prints and how it exits.
struct FakeInputSelftest {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// What the fake does when a driver launches it under control (program/fake_orvik.cpp lists the modes),
// and what its display-mode listing prints.
struct FakeControl {
  std::string mode = "listen";
  int exit_code = 0;                            // its exit after the quit
  std::map<std::string, std::string> sections;  // state sections by name, as JSON text
  std::map<std::string, std::string> cvars;     // a cvar request's "value" by the cvar's name, as JSON text
  std::size_t capture_bytes = 0;                // a capture's size; 0: a capture is answered without a path
  std::string display_modes_out = "{}\n";
  int display_modes_exit = 0;
};

// What the fake does on an uncontrolled launch (a command line with --autoplay and --out): it leaves these
// files, by name, in the --out folder and exits with the code, or it never ends; and its display-mode listing.
struct FakeAutoplay {
  std::map<std::string, std::string> files;
  int exit_code = 0;
  bool hangs = false;
  std::string display_modes_out = "{}\n";
  int display_modes_exit = 0;
};

// The folder in `dir` where the fake finds its answers and leaves args.txt.
std::filesystem::path fake_orvik_dir(const TempDir& dir);

// Writes the answers into `dir` and gives the environment in which ORVIK_CLIENT names the fake `program`
// and the fake finds its answers.
ChildEnv fake_orvik_env(const TempDir& dir, const std::filesystem::path& program, const FakeInputSelftest& selftest);
ChildEnv fake_orvik_control_env(const TempDir& dir, const std::filesystem::path& program,
                                const FakeControl& control);

ChildEnv fake_orvik_autoplay_env(const TempDir& dir, const std::filesystem::path& program, const FakeAutoplay& run);

}  // namespace testkit
