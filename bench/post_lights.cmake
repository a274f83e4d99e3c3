# The frame's CPU choices around the scene: the post chain's plan with every effect on beside the empty plan,
# the dynamic lights' choice and screen rectangles, and the cookie choice over a few thousand models.
orvik_bench(post_lights SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/post_lights_bench.cpp
            DEPS orvik_render_post orvik_render_lights orvik_testkit)
