# TIN model operations on generated LiDAR-like TINs: DEM output beside
# gdal_grid's linear interpolation of the same points, surface reduction,
# smoothing and surface smoothing at growing sizes.
if(NOT TARGET CGAL::CGAL)
  set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
  find_package(CGAL REQUIRED)
endif()
qv_add_bench(bench_tin_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tin/bench_tin_model.cpp
  LIBS quorvane_tin quorvane_surface CGAL::CGAL)
