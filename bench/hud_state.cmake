# The HUD state's per-frame steps: the radar sweep over 64 tracked players, the voice-mute step and the
# statistics report the driver reads; the refresh of a full server's frame.
orvik_bench(hud_state SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hud_state_bench.cpp
            DEPS orvik_client_hudstate orvik_net orvik_platform orvik_testkit orvik_testkit_weapon)
