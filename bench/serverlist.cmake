# The server browser's frame: poll with 256 local rows after 300 info replies (drain, merge, filter, sort),
# and its stable sort of a sorted list beside std::stable_sort.
orvik_bench(serverlist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/serverlist_bench.cpp
            DEPS orvik_client_serverlist orvik_net orvik_platform orvik_testkit)
