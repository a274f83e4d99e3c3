# Water updates beside FFTW's inverse 2-D transform (libfftw3-dev, single precision), which only this
# benchmark links.
find_path(ORVIK_FFTW_INCLUDE fftw3.h)
find_library(ORVIK_FFTW3F fftw3f)
if(ORVIK_FFTW_INCLUDE AND ORVIK_FFTW3F)
  orvik_bench(water SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/water_bench.cpp
              DEPS orvik_render_texture orvik_testkit_water orvik_testkit ${ORVIK_FFTW3F})
  target_include_directories(orvik_bench_water SYSTEM PRIVATE ${ORVIK_FFTW_INCLUDE})
else()
  message(STATUS "FFTW not found (libfftw3-dev): the water benchmark is not built")
endif()
