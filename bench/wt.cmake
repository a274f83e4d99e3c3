orvik_bench(wt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wt_bench.cpp DEPS orvik_net)
