# Mover push among 64 players: a lift carrying 16 riders up and down, beside the 48 players around it.
orvik_bench(mover SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mover_bench.cpp
            DEPS orvik_server_mover orvik_server_script orvik_server_game orvik_testkit)
# The players stand on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_mover PRIVATE GTest::gtest)
