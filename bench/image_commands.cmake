# The pixel work of the image utility and feature commands on 10,000 x 10,000
# rasters: Difference Image and Sample Image on f32, Features > Points on
# bytes, each beside the same work in numpy (Debian's Python).
qv_add_bench(bench_image_commands
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands/bench_image_commands.cpp
  LIBS quorvane_commands)
target_include_directories(bench_image_commands PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
