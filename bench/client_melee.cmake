# The client's melee target list (projection and sort by centre offset) at 1, 20, 21 and 200 candidates,
# beside the projection alone over the same candidates.
orvik_bench(client_melee SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_melee_bench.cpp
            DEPS orvik_client_netplay orvik_testkit)
