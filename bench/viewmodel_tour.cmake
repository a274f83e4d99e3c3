# The view-model tour on the synthetic install over lavapipe: one view's two pictures drawn and read back,
# and each of the client-viewmodel stage's maps toured as the stage runs it.
orvik_bench(viewmodel_tour SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/viewmodel_tour_bench.cpp
            DEPS orvik_client_vmtour orvik_client_models orvik_client_viewmodel orvik_content orvik_render_world
                 orvik_render_gpu orvik_sim_state orvik_testkit orvik_testkit_install fmt::fmt)
