orvik_bench(net_snapshot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_snapshot_bench.cpp DEPS orvik_net orvik_testkit)
