qv_add_bench(bench_erdasimg
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/erdasimg/bench_raster_io.cpp
  LIBS quorvane_erdasimg GDAL::GDAL)
