# TIN Segmentation on generated LiDAR-like TINs, with and without one point
# far below the ground.
if(NOT TARGET CGAL::CGAL)
  set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
  find_package(CGAL REQUIRED)
endif()
qv_add_bench(bench_tin_segmentation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tin/bench_tin_segmentation.cpp
  LIBS quorvane_tin CGAL::CGAL)
