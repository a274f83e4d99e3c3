# Collision traces side by side with Bullet's convex sweeps on the same geometry.
if(ORVIK_HAVE_BULLET)
  orvik_bench(cm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cm_bench.cpp
              DEPS orvik_sim_cm orvik_testkit orvik_testkit_clipmap ${ORVIK_BULLET_COLLISION} ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_cm SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
endif()
