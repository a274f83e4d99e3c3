# Visibility culling of a 512-room grid world with 2,000 static models, from inside a room and from outside
# every cell, beside testing every surface's and model's box against the view.
orvik_bench(cull SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cull_bench.cpp
            DEPS orvik_render_cull orvik_assets_zone orvik_testkit orvik_testkit_gfxworld)
