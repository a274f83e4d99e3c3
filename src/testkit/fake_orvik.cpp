#include "testkit/fake_orvik.h"

namespace testkit {

ChildEnv fake_orvik_env(const TempDir& dir, const std::filesystem::path& program, const FakeInputSelftest& selftest) {
  dir.write("fake-orvik/input-selftest.out", selftest.out);
  dir.write("fake-orvik/input-selftest.err", selftest.err);
  dir.write("fake-orvik/input-selftest.exit", std::to_string(selftest.exit_code));
  ChildEnv env;
  env.set = {{"ORVIK_CLIENT", program.string()}, {"FAKE_ORVIK_DIR", (dir / "fake-orvik").string()}};
  return env;
}

}  // namespace testkit
