# The straight skeleton of random star polygons beside CGAL's interior
# straight skeleton, at growing sizes.
if(NOT TARGET CGAL::CGAL)
  set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
  find_package(CGAL REQUIRED)
endif()
qv_add_bench(bench_skeleton
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry/bench_skeleton.cpp
  LIBS quorvane_geometry CGAL::CGAL)
target_include_directories(bench_skeleton PRIVATE ${PROJECT_SOURCE_DIR}/tests/geometry)
