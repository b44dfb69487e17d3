# Grid imports: an ASCII grid of 5,000 x 5,000 read by the image beside
# GDAL's own reading of the same file.
qv_add_bench(bench_erdasimg_grids
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/erdasimg/bench_grid_import.cpp
  LIBS quorvane_erdasimg GDAL::GDAL)
