# The missile share of the entity run: 200 rockets and grenades in flight with all 32 attractor slots set,
# one frame of game::run_missile for each.
orvik_bench(missiles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/missiles_bench.cpp
            DEPS orvik_server_missile orvik_server_script orvik_server_game orvik_sim_weapon
                 orvik_testkit orvik_testkit_weapon)
# The missiles fly on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_missiles PRIVATE GTest::gtest)
