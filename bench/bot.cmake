# Bot think for 32 bots on the navigation arena over 30 simulated seconds of a whole match.
orvik_bench(bot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bot_bench.cpp
            DEPS orvik_server_bot orvik_testkit)
# The match harness is header-only over the test server fixture (which reports through GoogleTest), the
# script host, weapon fire and the arena's scene and weapon records.
target_link_libraries(orvik_bench_bot PRIVATE orvik_server_fire orvik_server_script orvik_server_game orvik_testkit_nav
                      orvik_testkit_clipmap orvik_testkit_weapon GTest::gtest)
