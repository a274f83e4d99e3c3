# Posing a 100-bone model from two blended animations, beside composing the same hierarchy from ready local
# transforms (the floor any pose computation pays) and, when libcal3d12-dev is there, Cal3D's mixer.
orvik_bench(skel SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/skel_bench.cpp DEPS orvik_sim_skel orvik_testkit fmt::fmt)
find_path(ORVIK_CAL3D_INCLUDE cal3d/cal3d.h)
find_library(ORVIK_CAL3D cal3d)
if(ORVIK_CAL3D_INCLUDE AND ORVIK_CAL3D)
  target_compile_definitions(orvik_bench_skel PRIVATE ORVIK_HAVE_CAL3D)
  target_include_directories(orvik_bench_skel SYSTEM PRIVATE ${ORVIK_CAL3D_INCLUDE})
  target_link_libraries(orvik_bench_skel PRIVATE ${ORVIK_CAL3D})
  # Debian's Cal3D has no type information for the sanitizer's virtual-call checks to read.
  target_compile_options(orvik_bench_skel PRIVATE -fno-sanitize=vptr)
else()
  message(STATUS "Cal3D not found (libcal3d12-dev): the pose benchmark runs without it")
endif()
