# One client frame of 32 corpse ragdolls falling in the box room, beside Bullet's rigid-body world stepping
# the same capsules and joints at the same rate and solver iterations.
if(ORVIK_HAVE_BULLET AND ORVIK_BULLET_DYNAMICS)
  orvik_bench(client_ragdoll SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_ragdoll_bench.cpp
              DEPS orvik_client_ragdoll orvik_sim orvik_testkit orvik_testkit_clipmap
                   orvik_testkit_content ${ORVIK_BULLET_DYNAMICS} ${ORVIK_BULLET_COLLISION} ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_client_ragdoll SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
endif()
