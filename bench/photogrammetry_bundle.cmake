# Bundle adjustment of a 4 x 10 block of the test bed with 600 pass points
# (2,040 unknowns): one round of ours (normal equations summed per
# measurement, points eliminated) beside one iteration of Ceres's sparse
# Schur solver on the same residuals; time and peak memory.
find_package(Ceres REQUIRED)
qv_add_bench(bench_photogrammetry_bundle
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_bundle.cpp
  LIBS quorvane_photogrammetry qv_testbed Ceres::ceres)
target_include_directories(bench_photogrammetry_bundle PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support
  ${PROJECT_SOURCE_DIR}/tests/photogrammetry)
