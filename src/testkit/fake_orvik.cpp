/*
 * Prepares a directory of small files that script a fake program's behaviour, and returns the
 * environment that names the program and that directory. Each of the three builders writes its own
 * set of files first and ends in env_for(), so everything is on disk before a child can be started
 * with the result.
 */
#include "testkit/fake_orvik.h"

namespace testkit {

namespace {

ChildEnv env_for(const TempDir& dir, const std::filesystem::path& program) {
  ChildEnv env;
  env.set = {{"ORVIK_CLIENT", program.string()}, {"FAKE_ORVIK_DIR", fake_orvik_dir(dir).string()}};
  return env;
}

}  // namespace

std::filesystem::path fake_orvik_dir(const TempDir& dir) { return dir / "fake-orvik"; }

ChildEnv fake_orvik_env(const TempDir& dir, const std::filesystem::path& program, const FakeInputSelftest& selftest) {
  dir.write("fake-orvik/input-selftest.out", selftest.out);
  dir.write("fake-orvik/input-selftest.err", selftest.err);
  dir.write("fake-orvik/input-selftest.exit", std::to_string(selftest.exit_code));
  return env_for(dir, program);
}

ChildEnv fake_orvik_control_env(const TempDir& dir, const std::filesystem::path& program,
                                const FakeControl& control) {
  dir.write("fake-orvik/control.mode", control.mode);
  dir.write("fake-orvik/control.exit", std::to_string(control.exit_code));
  for (const auto& [name, json] : control.sections) dir.write("fake-orvik/control.state-" + name, json);
  for (const auto& [name, json] : control.cvars) dir.write("fake-orvik/control.cvar-" + name, json);
  // Written only for a positive size. Nothing here removes an earlier file, so use a new directory
  // for each setup.
  if (control.capture_bytes > 0) dir.write("fake-orvik/control.capture", std::to_string(control.capture_bytes));
  dir.write("fake-orvik/display-modes.out", control.display_modes_out);
  dir.write("fake-orvik/display-modes.exit", std::to_string(control.display_modes_exit));
  return env_for(dir, program);
}

ChildEnv fake_orvik_autoplay_env(const TempDir& dir, const std::filesystem::path& program, const FakeAutoplay& run) {
  // Made even when there are no files to put in it, so the directory exists either way.
  dir.mkdir("fake-orvik/autoplay-files");
  for (const auto& [name, bytes] : run.files) dir.write("fake-orvik/autoplay-files/" + name, bytes);
  dir.write("fake-orvik/autoplay.exit", std::to_string(run.exit_code));
  // The file is empty: only its presence carries meaning.
  if (run.hangs) dir.write("fake-orvik/autoplay.hang", "");
  dir.write("fake-orvik/display-modes.out", run.display_modes_out);
  dir.write("fake-orvik/display-modes.exit", std::to_string(run.display_modes_exit));
  return env_for(dir, program);
}

}  // namespace testkit
