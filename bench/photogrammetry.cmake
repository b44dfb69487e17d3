# The aerial photo's projections on a million points beside OpenCV's
# projectPoints, and the synthetic test bed's rendering at large sizes.
find_package(OpenCV REQUIRED COMPONENTS core calib3d)
qv_add_bench(bench_photogrammetry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_aerialphoto.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_photogrammetry SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
