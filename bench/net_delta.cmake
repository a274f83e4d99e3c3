orvik_bench(net_delta SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_delta_bench.cpp DEPS orvik_net orvik_testkit)
