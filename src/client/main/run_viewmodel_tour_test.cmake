# `orvik --viewmodel-tour 2 --map mp_ruins` through the real program: the built CLIENT on the INSTALL that
# orvik-make-test-install wrote, in a scratch home, with --out, on the software GPU. The tour opens no window,
# so it needs no display. It must exit 0 and write viewmodel.json with no problem and one sample for each
# view (two spawns, three path points each, two headings), and each view's picture with the weapon as a
# 1280 × 720 8-bit RGBA PNG file "mp_ruins-{sample}-{view}.png". Without a Vulkan device the tour ends with
# the device's error and the row is skipped (failed in CI).
#
#   cmake -DCLIENT=... -DINSTALL=... -DSCRATCH=... -P run_viewmodel_tour_test.cmake
cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/client_run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/skip_row.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/scratch_home.cmake)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(lavapipe /usr/share/vulkan/icd.d/lvp_icd.x86_64.json)
if(EXISTS ${lavapipe})
  set(ENV{VK_ICD_FILENAMES} ${lavapipe})
endif()
# The Vulkan loader unloads the software driver before the leak check runs, which then reports the driver's
# blocks from a module it can no longer name.
set(ENV{ASAN_OPTIONS} detect_leaks=0)

set(map mp_ruins)
set(spawns 2)
math(EXPR views "${spawns} * 4 * 2")
client_run(viewmodel.json --viewmodel-tour ${spawns} --map ${map})
if(err MATCHES "viewmodel tour failed: ((NoAdapter|Device)\\([^\n]*)")
  skip_row("${CMAKE_MATCH_1}")
  return()
endif()
if(NOT report STREQUAL "")
  set(tour "${report}")
  string(JSON problems ERROR_VARIABLE absent GET "${tour}" problems)
  if(absent OR NOT problems STREQUAL "[]")
    list(APPEND faults "the problems are ${problems}, want []")
  endif()
  string(JSON samples ERROR_VARIABLE absent LENGTH "${tour}" samples)
  if(absent OR NOT samples EQUAL views)
    list(APPEND faults "viewmodel.json holds ${samples} samples, want ${views}")
  endif()
endif()
# The signature, then the header chunk: width 1280, height 720, 8 bits, colour type 6 (RGBA).
set(png_start "89504e470d0a1a0a0000000d4948445200000500000002d00806")
math(EXPR last_sample "${views} / 2 - 1")
foreach(s RANGE ${last_sample})
  foreach(v 0 1)
    set(picture ${SCRATCH}/out/${map}-${s}-${v}.png)
    if(NOT EXISTS ${picture})
      list(APPEND faults "no ${map}-${s}-${v}.png")
      continue()
    endif()
    file(READ ${picture} start LIMIT 26 HEX)
    if(NOT start STREQUAL png_start)
      list(APPEND faults "${map}-${s}-${v}.png begins ${start}, not as a 1280 x 720 RGBA PNG file")
    endif()
  endforeach()
endforeach()
client_verdict()
