# Bullet rays: the seeded cone points of one shot, beside the standard library's generator and distributions.
orvik_bench(spread SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spread_bench.cpp DEPS orvik_sim_pm)
