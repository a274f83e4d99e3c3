# The client's prediction replaying its unanswered commands on the box room with 24 other players linked,
# beside a bare loop of the shared movement step on the same commands.
orvik_bench(netplay SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay_bench.cpp
            DEPS orvik_client_netplay orvik_net orvik_sim_pm orvik_testkit_clipmap orvik_testkit_pm orvik_testkit)
