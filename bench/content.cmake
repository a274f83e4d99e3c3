orvik_bench(content SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/content_bench.cpp
            DEPS orvik_content orvik_sim_delta orvik_assets_zone orvik_testkit orvik_testkit_install orvik_util)
