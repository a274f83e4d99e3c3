# The effect layer's draw collection of a busy frame: sprites over many materials, more clouds than the
# renderer takes, a full tracer list and decals kept from earlier frames, beside the same frame projecting
# its decals again instead of keeping them; and those draws turned into the renderer's meshes and lights.
orvik_bench(client_effects SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_effects_bench.cpp
            DEPS orvik_client_effects orvik_client_decal orvik_fx orvik_render_frame orvik_testkit
                 orvik_testkit_gfxworld)
