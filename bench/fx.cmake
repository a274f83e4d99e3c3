# The effect pool's update beside a plain pool doing the same; a frame of effect motion and draws beside
# a plain particle pool; rigid bodies settling beside Bullet's
# rigid-body world.
if(ORVIK_HAVE_BULLET AND ORVIK_BULLET_DYNAMICS)
  orvik_bench(fx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fx_bench.cpp
              DEPS orvik_fx orvik_sim_cm orvik_util fmt::fmt orvik_testkit orvik_testkit_clipmap ${ORVIK_BULLET_DYNAMICS}
                   ${ORVIK_BULLET_COLLISION} ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_fx SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
endif()
