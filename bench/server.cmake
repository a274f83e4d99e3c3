# The server frame, cvar reads by name, the info pairs, tokenizing and the run loop's timing on the real clock.
orvik_bench(server SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/server_bench.cpp DEPS orvik_server orvik_platform orvik_net orvik_testkit)
