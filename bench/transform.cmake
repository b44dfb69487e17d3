# Transformation estimation: the exhaustive invariant fit on 30 to 80 points,
# and RANSAC on 10,000 match pairs beside OpenCV's estimateAffine2D.
find_package(OpenCV REQUIRED COMPONENTS core calib3d)
qv_add_bench(bench_transform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_transform.cpp
  LIBS quorvane_photogrammetry ${OpenCV_LIBS})
target_include_directories(bench_transform SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
