# Weapon fire with 64 players: a frame in which each fires a lag-compensated rifle shot with penetration
# (every shot rewinds and restores the other 63), one 8-pellet shot, and the same rifle frame without the
# rewind beside it.
orvik_bench(fire SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fire_bench.cpp
            DEPS orvik_server_fire orvik_server_script orvik_server_game orvik_server orvik_sim_weapon
                 orvik_testkit orvik_testkit_weapon)
# The players stand on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_fire PRIVATE GTest::gtest)
