# The overhead names' frame update for 24 players, beside the same frame with names switched off (what a
# user who turns them off pays).
orvik_bench(hud_names SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hud_names_bench.cpp DEPS orvik_client_hud_names orvik_testkit)
