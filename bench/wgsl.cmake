orvik_bench(wgsl SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wgsl_bench.cpp DEPS orvik_render_wgsl orvik_sm3 orvik_testkit_sm3)
