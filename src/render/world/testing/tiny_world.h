// mp_tiny of the synthetic install as the client loads it, read once by a test program and shared by its tests
// (the install is written to a folder that goes when the read is done); mp_courtyard the same way.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "render/world/world.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace render {

inline const LoadedWorld& tiny_test_world() {
  static const LoadedWorld world = [] {
    testkit::TempDir dir;
    testkit::synthetic_install(dir.path());
    auto loaded = load_world(dir.path(), "", testkit::kTinyMap);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(*loaded) : LoadedWorld{};
  }();
  return world;
}

// mp_courtyard, the sun-lit room the synthetic install gains for the tests that draw it, read the same way.
inline const LoadedWorld& courtyard_test_world() {
  static const LoadedWorld world = [] {
    testkit::TempDir dir;
    testkit::SyntheticInstall install = testkit::main_job_install();
    testkit::add_courtyard(install);
    install.write(dir.path());
    auto loaded = load_world(dir.path(), "", testkit::kCourtyardMap);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(*loaded) : LoadedWorld{};
  }();
  return world;
}

}  // namespace render
