# The frame's CPU-built geometry (64 posed models of 4,000 vertices on 16 bones and 200 dynamic meshes of 600
# vertices) beside skinning and packing the same vertices alone; sorting 5,000 draw records by the draw
# order beside a stable sort of bare 64-bit keys.
orvik_bench(renderer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/renderer_bench.cpp
            DEPS orvik_render_renderer orvik_render_skin orvik_sim_skel orvik_testkit orvik_testkit_gfxworld orvik_util)
