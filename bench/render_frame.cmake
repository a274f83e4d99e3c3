# One whole frame of mp_tiny at 640 × 360 on lavapipe with two sun cascades, the lamp's spot shadow, two
# dynamic lights, glow, film and blur: the CPU milliseconds of the frame and the GPU milliseconds of each
# pass from its timestamps, beside the same frame with every option off and the full frame in a grid of rooms;
# and the heap allocations of 1,000 steady frames after warm-up.
orvik_bench(render_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_frame_bench.cpp
            DEPS orvik_render_frame orvik_render_world orvik_render_world_geometry orvik_render_gpu orvik_testkit
                 orvik_testkit_gpu orvik_testkit_install orvik_testkit_gfxworld orvik_util)
