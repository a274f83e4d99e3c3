# The master list's getservers answer with 4,096 servers listed, against its 1 ms limit.
orvik_bench(master SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/master_bench.cpp DEPS orvik_master orvik_net)
