# The DEM and grid conversions on a 5,000 x 5,000 DEM beside gdal_translate's
# ASCII grid export, and the merge of 300 grid files of 100,000 points
# beside a numpy merge.
qv_add_bench(bench_commands_grids
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands/bench_grids.cpp
  LIBS quorvane_commands)
target_include_directories(bench_commands_grids PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
