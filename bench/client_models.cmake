# One client frame of model posing: 64 player models (80 bones, two held models each) animated, posed and
# cut into parts, and the view model updated, beside Cal3D's mixer on the same skeletons when libcal3d12-dev
# is there.
orvik_bench(client_models SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_models_bench.cpp
            DEPS orvik_client_models orvik_client_viewmodel orvik_content orvik_sim_playeranim orvik_sim_skel
                 orvik_sim_state orvik_testkit orvik_testkit_content orvik_testkit_weapon fmt::fmt)
find_path(ORVIK_CAL3D_INCLUDE cal3d/cal3d.h)
find_library(ORVIK_CAL3D cal3d)
if(ORVIK_CAL3D_INCLUDE AND ORVIK_CAL3D)
  target_compile_definitions(orvik_bench_client_models PRIVATE ORVIK_HAVE_CAL3D)
  target_include_directories(orvik_bench_client_models SYSTEM PRIVATE ${ORVIK_CAL3D_INCLUDE})
  target_link_libraries(orvik_bench_client_models PRIVATE ${ORVIK_CAL3D})
  target_compile_options(orvik_bench_client_models PRIVATE -fno-sanitize=vptr)
endif()
