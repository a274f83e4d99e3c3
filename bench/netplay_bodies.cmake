# Snapshot application with 64 players, 32 corpses and their bolted effects on the stand-in model library,
# beside the same frame rebuilding every body; the view model switching between two weapons beside building
# each time.
orvik_bench(netplay_bodies SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay_bodies_bench.cpp
            DEPS orvik_client_netplay orvik_client_netplay_corpses orvik_testkit_clipmap orvik_testkit_content orvik_testkit_weapon orvik_testkit)
