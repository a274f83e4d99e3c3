# The script's bullettrace beside the shared simulation's line trace it is built on.
orvik_bench(traces SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/traces_bench.cpp
            DEPS orvik_server_script orvik_server_play orvik_sim orvik_gsc orvik_testkit
                 orvik_testkit_clipmap)
# The snippet runner stands on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_traces PRIVATE GTest::gtest)
