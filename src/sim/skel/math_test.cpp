#include "sim/skel/math.h"

#include <gtest/gtest.h>

namespace sim::skel {
namespace {

TEST(AnglesToQuat, QuarterTurns) {
  struct Case {
    std::array<float, 3> angles;
    Quat expected;
  };
  const Case cases[] = {
      {{0, 90, 0}, {0, 0, 0.7071068f, 0.7071068f}},
      {{90, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}},
      {{0, 0, 90}, {0.7071068f, 0, 0, 0.7071068f}},
      {{0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
    const Quat q = angles_to_quat(c.angles);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.expected[i], 1e-7f);
  }
}

TEST(BoneIndexByName, IgnoresCaseNotLength) {
  const std::string_view bones[] = {"tag_origin", "J_Spine4", "j_head", "J_HEAD"};
  EXPECT_EQ(bone_index_by_name(bones, "j_spine4"), 1);
  EXPECT_EQ(bone_index_by_name(bones, "J_Head"), 2);
  EXPECT_EQ(bone_index_by_name(bones, "j_head_end"), kNoBone);
  EXPECT_EQ(bone_index_by_name(bones, "j_hea"), kNoBone);
  EXPECT_EQ(bone_index_by_name({}, "tag_origin"), kNoBone);
}

}  // namespace
}  // namespace sim::skel
