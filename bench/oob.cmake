orvik_bench(oob SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/oob_bench.cpp DEPS orvik_net orvik_util)
