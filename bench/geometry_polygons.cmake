# Vectorising label rasters into nodes, arcs and polygons, and the scan
# index of the polygons, beside gdal.Polygonize and gdal.RasterizeLayer
# (timed by bench/geometry/gdal_polygonize.py, run with Debian's Python).
qv_add_bench(bench_geometry_polygons
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry/bench_polygons.cpp
  LIBS quorvane_geometry)
target_compile_definitions(bench_geometry_polygons PRIVATE
  QV_GDAL_POLYGONIZE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/geometry/gdal_polygonize.py")
target_include_directories(bench_geometry_polygons PRIVATE ${PROJECT_SOURCE_DIR}/tests/geometry)
