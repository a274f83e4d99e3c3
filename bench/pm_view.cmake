# The view code of one player per server frame: body angles with bone steering, and the view model's angles
# with the springs running, beside the bare view axes every user of a view computes anyway.
orvik_bench(pm_view SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pm_view_bench.cpp DEPS orvik_sim_pm orvik_sim_skel orvik_testkit)
