# The touch pass with its trigger queue and the use-target search of 64 players among 300 triggers and 100
# weapon items, beside a touch pass that tests every trigger against every player.
orvik_bench(triggers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/triggers_bench.cpp
            DEPS orvik_server_trigger orvik_server_play orvik_server_script orvik_testkit orvik_testkit_clipmap
                 orvik_testkit_weapon)
# The scene stands on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_triggers PRIVATE GTest::gtest)
