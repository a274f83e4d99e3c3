# The client's per-frame sound step on a ready engine beside the bare engine step it wraps, and the readiness
# check every sound operation makes, on a ready state and on one whose tables still load.
orvik_bench(client_sound SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_sound_bench.cpp
            DEPS orvik_client_sound orvik_audio_engine orvik_testkit)
