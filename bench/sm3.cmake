orvik_bench(sm3 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sm3_bench.cpp DEPS orvik_sm3 orvik_testkit_sm3 orvik_testkit)
