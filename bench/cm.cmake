# Collision traces side by side with Bullet's convex sweeps on the same geometry.
find_path(ORVIK_BULLET_INCLUDE btBulletCollisionCommon.h PATH_SUFFIXES bullet)
find_library(ORVIK_BULLET_COLLISION BulletCollision)
find_library(ORVIK_BULLET_MATH LinearMath)
if(ORVIK_BULLET_INCLUDE AND ORVIK_BULLET_COLLISION AND ORVIK_BULLET_MATH)
  orvik_bench(cm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cm_bench.cpp
              DEPS orvik_sim_cm orvik_testkit orvik_testkit_clipmap ${ORVIK_BULLET_COLLISION} ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_cm SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
else()
  message(STATUS "Bullet not found (libbullet-dev): the collision benchmark is not built")
endif()
