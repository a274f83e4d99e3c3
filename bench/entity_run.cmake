# The entity pass of one frame: 500 turning movers, 100 children linked in chains of 4 (a quarter of them to a
# tag of an attached model) and 50 attachments, on the mover scene.
orvik_bench(entity_run SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/entity_run_bench.cpp
            DEPS orvik_server_link orvik_server_game orvik_server orvik_server_script orvik_sim orvik_testkit_content
                 orvik_testkit)
# The scene stands on the test server fixture, which reports through GoogleTest.
target_link_libraries(orvik_bench_entity_run PRIVATE GTest::gtest)
