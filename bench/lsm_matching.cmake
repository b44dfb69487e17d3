# Least-squares matching at size: a pass of the iterative dense matcher on a
# 2,000 x 2,000 pair beside OpenCV's StereoSGBM, and 1,000 region matches
# beside OpenCV's ECC alignment.
find_package(OpenCV REQUIRED COMPONENTS core calib3d video)
qv_add_bench(bench_lsm_matching
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_lsm.cpp
  LIBS quorvane_photogrammetry quorvane_geometry ${OpenCV_LIBS})
target_include_directories(bench_lsm_matching PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
target_include_directories(bench_lsm_matching SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
