# One positional correction of a ragdoll body (the solver's innermost step), beside the same correction
# turned through rotation matrices.
orvik_bench(client_ragdoll_correction SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_ragdoll_correction_bench.cpp
            DEPS orvik_client_ragdoll orvik_testkit)
