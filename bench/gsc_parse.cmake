orvik_bench(gsc_parse SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gsc_parse_bench.cpp DEPS orvik_gsc orvik_testkit)
