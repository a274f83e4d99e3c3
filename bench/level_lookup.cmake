# Entity lookup by key over a full entity list and string-table lookups in a 1,000-row table, called from a
# script through the host, beside the script loop a level script would write without getentarray's key.
orvik_bench(level_lookup SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/level_lookup_bench.cpp
            DEPS orvik_server_script orvik_server orvik_testkit_content orvik_gsc)
# The snippet runner stands on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_level_lookup PRIVATE GTest::gtest)
