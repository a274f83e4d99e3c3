# Reading one key of a server's info text straight from the text, beside parsing the whole list first.
orvik_bench(net_info SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_info_bench.cpp DEPS orvik_net orvik_testkit)
