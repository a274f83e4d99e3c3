# Posing a 100-bone model from two blended animations, beside composing the same hierarchy from ready local
# transforms (the floor any pose computation pays).
orvik_bench(skel SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/skel_bench.cpp DEPS orvik_sim_skel orvik_testkit)
