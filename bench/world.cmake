# The entity world's traces and sight tests beside a tree-less scan and Bullet's sweeps and rays.
if(ORVIK_HAVE_BULLET)
  orvik_bench(world SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/world_bench.cpp
              DEPS orvik_sim orvik_sim_cm orvik_testkit orvik_testkit_clipmap ${ORVIK_BULLET_COLLISION}
                   ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_world SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
endif()
