# The script player API's hot paths: the server's weapon view of one command (aim angles) beside the bare
# view-model angles a client computes anyway, and a precache lookup in a full 511-name model list through
# its index beside the walk over the names it replaces.
orvik_bench(script_player SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_player_bench.cpp
            DEPS orvik_server_game orvik_server orvik_sim_pm orvik_util orvik_testkit orvik_testkit_pm fmt::fmt)
