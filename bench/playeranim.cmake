# Player animations: one frame of animation state for 64 players, and a shot traced against a posed
# 100-bone player (two base layers fading, an overlay playing), beside the bare pose of the same layers.
orvik_bench(playeranim SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/playeranim_bench.cpp
            DEPS orvik_sim_playeranim orvik_content orvik_sim_skel orvik_testkit_content orvik_testkit fmt::fmt)
