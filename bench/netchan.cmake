orvik_bench(netchan SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netchan_bench.cpp DEPS orvik_net)
