# The map's props: one 0.1 s frame of 100 awake boxes in the box room (six 1/60 s steps) beside Bullet's
# rigid-body world stepping the same boxes, and one explosion over 500 props beside a full sort of them by
# distance.
if(ORVIK_HAVE_BULLET AND ORVIK_BULLET_DYNAMICS)
  orvik_bench(props SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/props_bench.cpp
              DEPS orvik_client_props orvik_testkit orvik_testkit_clipmap orvik_testkit_weapon
                   ${ORVIK_BULLET_DYNAMICS} ${ORVIK_BULLET_COLLISION} ${ORVIK_BULLET_MATH})
  target_include_directories(orvik_bench_props SYSTEM PRIVATE ${ORVIK_BULLET_INCLUDE})
  target_compile_definitions(orvik_bench_props PRIVATE ORVIK_HAVE_BULLET)
else()
  orvik_bench(props SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/props_bench.cpp
              DEPS orvik_client_props orvik_testkit orvik_testkit_clipmap orvik_testkit_weapon)
endif()
