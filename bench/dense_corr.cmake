# Dense correlation matching and the row matchers that maximise (maximum
# score, longest common subsequence) on 2,000 x 2,000 pairs, beside OpenCV's
# StereoBM and StereoSGBM with bad-pixel rates against the pairs' truth.
find_package(OpenCV REQUIRED COMPONENTS core calib3d)
qv_add_bench(bench_dense_corr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_dense_corr.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_dense_corr SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${CMAKE_CURRENT_LIST_DIR}/support)
