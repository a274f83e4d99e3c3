# Streamed sounds and the device callbacks: WAV and MP3 decoded by our stream job beside libmpg123 decoding
# the same file alone, one decoder-thread pass over 13 full rings, and the output and capture callbacks.
orvik_bench(audio_stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audio_stream_bench.cpp
            DEPS orvik_audio_decode orvik_audio_device orvik_audio_capture orvik_testkit)
