# The entity world's traces and sight tests beside a tree-less scan and Bullet's sweeps and rays.
find_path(ORVIK_BULLET_INCLUDE btBulletCollisionCommon.h PATH_SUFFIXES bullet)
find_library(ORVIK_BULLET_COLLISION BulletCollision)
find_library(ORVIK_BULLET_MATH LinearMath)
if(ORVIK_BULLET_INCLUDE AND ORVIK_BULLET_COLLISION AND ORVIK_BULLET_MATH)
  orvik_bench(world SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/world_bench.cpp
              DEPS orvik_sim orvik_sim_cm orvik_testkit_clipmap ${ORVIK_BULLET_COLLISION} ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_world SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
else()
  message(STATUS "Bullet not found (libbullet-dev): the entity world benchmark is not built")
endif()
