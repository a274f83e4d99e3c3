# The weapon step for a full server: 64 players' weapons per 50 ms frame, beside their whole movement.
orvik_bench(weapon_step SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weapon_step_bench.cpp
            DEPS orvik_sim_pm orvik_sim_weapon orvik_testkit orvik_testkit_clipmap orvik_testkit_pm)
