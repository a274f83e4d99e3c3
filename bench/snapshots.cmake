# Snapshot building and delta coding for 64 clients on a map with clusters, the gather and the per-client
# filter apart, to a transport that drops what it is given.
orvik_bench(snapshots SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/snapshots_bench.cpp
            DEPS orvik_server orvik_server_net orvik_server_game orvik_server_link orvik_server_play orvik_net orvik_sim_cm
                 orvik_testkit orvik_testkit_clipmap)
