# The world stages' picture measures over a 1920 x 1080 pair (the changed share of a region and of the whole
# picture, the canopy's near-black and luma) beside the screenshot reader decoding the same two files.
orvik_bench(harness_world_images SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/harness_world_images_bench.cpp
            DEPS orvik_harness_stages_client_world orvik_harness_stages_client_match orvik_testkit)
