# Light grid samples at points of mp_tiny's room, with and without the blend, beside a dense grid's plain
# trilinear lookup; and a frame's 1,024 dynamic lighting entries sampled, blended and written into the atlas,
# then also uploaded to the lighting texture on lavapipe.
orvik_bench(lightgrid SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lightgrid_bench.cpp
            DEPS orvik_render_lightgrid orvik_render_world_geometry orvik_render_gpu orvik_testkit orvik_testkit_gfxworld
                 orvik_testkit_gpu)
