# A game frame's settings read from the input state's dvar table and 64 input events routed, beside reading
# the same dvars one by one from the table.
orvik_bench(client_game_step SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_game_step_bench.cpp DEPS orvik_client_app orvik_testkit)
