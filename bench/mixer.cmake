# The mixer in 1,024-sample device calls at 48 kHz (8 to 64 voices, positional and direct, with the reverb,
# with six equaliser bands per voice, streamed) beside OpenAL Soft's loopback renderer (libopenal-dev) on the
# same scenes.
find_package(OpenAL)
if(OPENAL_FOUND)
  orvik_bench(mixer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mixer_bench.cpp
              DEPS orvik_audio_mixer orvik_audio_bank orvik_audio_ring orvik_testkit ${OPENAL_LIBRARY})
  target_include_directories(orvik_bench_mixer SYSTEM PRIVATE ${OPENAL_INCLUDE_DIR}/..)
else()
  message(STATUS "OpenAL not found (libopenal-dev): the mixer benchmark is not built")
endif()
