# HUD element field writes, settext and prints from a script loop through the real host.
orvik_bench(script_hud SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_hud_bench.cpp
            DEPS orvik_server_script orvik_server_game orvik_server orvik_gsc orvik_testkit)
# The snippet runner stands on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_script_hud PRIVATE GTest::gtest)
