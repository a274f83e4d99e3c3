# Player movement for a full server: 64 players' commands per frame on the stairs and box-room scenes.
orvik_bench(pm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pm_bench.cpp
            DEPS orvik_sim_pm orvik_sim orvik_testkit orvik_testkit_clipmap orvik_testkit_pm)
