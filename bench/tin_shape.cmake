# TIN shapefile export of 2 million triangles beside ogr2ogr writing the
# same polygons.
qv_add_bench(bench_tin_shape
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tin/bench_shape_export.cpp
  LIBS quorvane_tin quorvane_platform)
