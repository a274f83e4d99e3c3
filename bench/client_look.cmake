# The look's per-frame work: the look update under a running shell shock, and the tracer ribbons of a full
# tracer list beside the octagonal beam tubes the renderer offers for the same lines.
orvik_bench(client_look SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_look_bench.cpp
            DEPS orvik_client_look orvik_render_frame orvik_render_skin orvik_sim_cm orvik_testkit)
