orvik_bench(gsc_compile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gsc_compile_bench.cpp DEPS orvik_gsc)
