# The shared angle maths of the weapon view beside what a caller would write without it: rounded sines and
# cosines beside the C library's, the degrees of an arc tangent beside the fixed series alone.
orvik_bench(angle_math SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/angle_math_bench.cpp
            DEPS orvik_sim_skel orvik_util orvik_testkit)
