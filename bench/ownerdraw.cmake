# The HUD menus' whole owner-draw pass in one frame: every HUD item (the compass with 64 players, 8
# objectives, 6 vehicles and the radar, the ammo and weapon panel, offhands, hints, voice) into the test
# kit's recording context, beside the same quads recorded alone.
orvik_bench(ownerdraw SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ownerdraw_bench.cpp
            DEPS orvik_client_ownerdraw orvik_client_hud orvik_client_hudstate orvik_client_ui orvik_assets_zone
                 orvik_testkit_ui2d orvik_testkit)
