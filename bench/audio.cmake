# The audio engine's hot paths: the command queue's push and pop beside Boost's lock-free queue (headers only,
# libboost-dev), with one thread and with four sharing the queue; the reverb and a six-band equaliser chain
# per 512-frame block.
find_path(ORVIK_BOOST_LOCKFREE boost/lockfree/queue.hpp)
if(ORVIK_BOOST_LOCKFREE)
  orvik_bench(audio SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audio_bench.cpp
              DEPS orvik_audio_mixer orvik_audio_reverb orvik_audio_curve orvik_testkit)
else()
  message(STATUS "Boost's lock-free queue not found (libboost-dev): the audio benchmark is not built")
endif()
