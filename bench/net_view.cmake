# The client's interpolated entity view and one snapshot through both sessions.
orvik_bench(net_view SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_view_bench.cpp DEPS orvik_net)
