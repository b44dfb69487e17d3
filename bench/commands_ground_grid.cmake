# Vertical Line Locus on a pair of 10,000 x 10,000 photos beside the stereo
# pair's own ground-grid matching (VLL Test) on the same grid; the merge of
# four 4-million-point model files beside a numpy merge.
qv_add_bench(bench_commands_ground_grid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands/bench_ground_grid.cpp
  LIBS quorvane_commands qv_testbed)
target_include_directories(bench_commands_ground_grid PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support
  ${PROJECT_SOURCE_DIR}/tests/commands)
