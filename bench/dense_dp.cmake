# Dense matching by dynamic programming on a 2,000 x 2,000 normal pair of
# the test bed, beside OpenCV's StereoSGBM with bad-pixel rates against the
# pair's truth.
find_package(OpenCV REQUIRED COMPONENTS core calib3d)
qv_add_bench(bench_dense_dp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_dense_dp.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_dense_dp SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${CMAKE_CURRENT_LIST_DIR}/support)
