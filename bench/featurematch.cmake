# Relaxation matching and Area (Feature CC) on a 4,000 x 4,000 normal pair
# beside OpenCV's matchTemplate on the same rectangles.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_featurematch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_featurematch.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_featurematch SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${CMAKE_CURRENT_LIST_DIR}/support)
