# One frame of the HUD's player data for 24 players: the HUD state's refresh, the name labels with their
# sight traces (a recording stand-in world) and the overhead names, beside the labels alone.
orvik_bench(hud_frame24 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hud_frame24_bench.cpp
            DEPS orvik_client_hudstate orvik_client_netplay orvik_client_hud_names orvik_testkit orvik_testkit_weapon)
