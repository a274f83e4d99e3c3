orvik_bench(weapon SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weapon_bench.cpp DEPS orvik_sim_weapon orvik_testkit orvik_util)
