# Douglas-Peucker beside shapely (timed by bench/geometry/shapely_simplify.py,
# which the benchmark runs with Debian's Python), and segment extraction of
# traced outlines of growing length.
qv_add_bench(bench_geometry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry/bench_douglaspeucker.cpp
          ${CMAKE_CURRENT_LIST_DIR}/geometry/bench_linesegments.cpp
  LIBS quorvane_geometry)
target_compile_definitions(bench_geometry PRIVATE
  QV_SHAPELY_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/geometry/shapely_simplify.py")
target_include_directories(bench_geometry PRIVATE ${PROJECT_SOURCE_DIR}/tests/geometry)
