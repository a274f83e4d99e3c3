# Skinning 64 models of 4,000 vertices (half on one bone, half on four) into one byte list, beside Cal3D's
# software skinning of the same mesh and weights when libcal3d12-dev is there; packing 100,000 dynamic
# vertices beside a plain copy of their bytes.
orvik_bench(skin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/skin_bench.cpp
            DEPS orvik_render_skin orvik_testkit orvik_testkit_gfxworld orvik_util)
find_path(ORVIK_CAL3D_INCLUDE cal3d/cal3d.h)
find_library(ORVIK_CAL3D cal3d)
if(ORVIK_CAL3D_INCLUDE AND ORVIK_CAL3D)
  target_compile_definitions(orvik_bench_skin PRIVATE ORVIK_HAVE_CAL3D)
  target_include_directories(orvik_bench_skin SYSTEM PRIVATE ${ORVIK_CAL3D_INCLUDE})
  target_link_libraries(orvik_bench_skin PRIVATE ${ORVIK_CAL3D})
  # Debian's Cal3D has no type information for the sanitizer's virtual-call checks to read.
  target_compile_options(orvik_bench_skin PRIVATE -fno-sanitize=vptr)
endif()
