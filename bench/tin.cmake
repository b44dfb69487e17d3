# TIN engine: points file to TIN file, also through the Create TIN command,
# beside the bare CGAL triangulation, and reading a TIN into the model.
if(NOT TARGET CGAL::CGAL)
  set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
  find_package(CGAL REQUIRED)
endif()
qv_add_bench(bench_tin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tin/bench_tin.cpp
  LIBS quorvane_tin quorvane_commands CGAL::CGAL)
