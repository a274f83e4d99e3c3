#include "client/netplay/slow_frame.h"

#include <gtest/gtest.h>

namespace netplay {
namespace {

using Texts = std::vector<std::string>;

TEST(SlowFrame, ListsTheBigPhasesOfTheFirstSix) {
  struct Case {
    std::vector<PhaseTime> phases;
    Texts texts;
  };
  const Case cases[] = {
      {{{"net", 3.0f}, {"input", 0.7f}, {"warm", 0.4f}, {"ui", 2.0f}}, {"net 3.0", "input 0.7", "ui 2.0"}},
      {{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 90.0f}},
       {"a 1.0", "b 1.0", "c 1.0", "d 1.0", "e 1.0", "f 1.0"}},
      {{{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 0}, {"g", 90.0f}, {"h", 5.0f}}, {}},
      {{{"edge", 0.5f}, {"below", 0.49f}, {"round", 12.345f}}, {"edge 0.5", "round 12.3"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phases.size());
    EXPECT_EQ(slow_frame_phases(c.phases), c.texts);
  }
}

}  // namespace
}  // namespace netplay
