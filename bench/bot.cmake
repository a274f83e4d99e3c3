# Bot think for 32 bots on the navigation arena over 30 simulated seconds of a whole match.
orvik_bench(bot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bot_bench.cpp
            DEPS orvik_server_bot orvik_server_fire orvik_server_script orvik_server_game orvik_server orvik_sim_weapon
                 orvik_testkit orvik_testkit_nav orvik_testkit_clipmap orvik_testkit_weapon)
# The match runs on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_bot PRIVATE GTest::gtest)
