# The video recorder's hot paths: the 1280 × 720 conversion to YUV 4:2:0 beside libswscale, the recorder's
# encoder (SVT-AV1) and rav1e at the recorder's settings beside SVT-AV1 at its fastest preset, video::poll on
# lavapipe, and twelve seconds of a paced 30 fps recording.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVIK_VIDEO_PEERS IMPORTED_TARGET libswscale libavutil SvtAv1Enc)
if(ORVIK_VIDEO_PEERS_FOUND)
  orvik_bench(video SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_bench.cpp
              DEPS orvik_client_video orvik_platform orvik_testkit_gpu orvik_testkit PkgConfig::ORVIK_VIDEO_PEERS)
else()
  message(STATUS "libswscale or SVT-AV1 not found (libswscale-dev, libsvtav1enc-dev): the video benchmark is not built")
endif()
