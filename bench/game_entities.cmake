# The server's line trace among 64 player bodies beside testing every body without the box rejection, and a
# 64-client lag-compensation rewind and restore.
orvik_bench(game_entities SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game_entities_bench.cpp
            DEPS orvik_server_game orvik_server orvik_sim_pm orvik_testkit)
# The players stand on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_game_entities PRIVATE GTest::gtest)
