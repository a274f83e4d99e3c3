# Voice playback of one block from a speaker already playing (decode, scale, queue) beside the bare decode
# and queue it wraps; the entity loop step of a snapshot whose loops all continue beside the engine moves it
# makes; and a frame of held breath.
orvik_bench(client_voice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_voice_bench.cpp
            DEPS orvik_client_voice orvik_client_sound orvik_audio_engine orvik_audio_mixer orvik_audio_ring orvik_net
                 orvik_testkit)
