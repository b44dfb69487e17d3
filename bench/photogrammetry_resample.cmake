# Epipolar resampling and orthophotos of 10,000 x 10,000 photos of the test
# bed: the normal image beside OpenCV's warpPerspective (nearest pixel, one
# thread), the orthophoto beside the same computation in numpy
# (bench/photogrammetry/numpy_orthophoto.py, run with Debian's Python).
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_photogrammetry_resample
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_resample.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_photogrammetry_resample SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_include_directories(bench_photogrammetry_resample PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
target_compile_definitions(bench_photogrammetry_resample PRIVATE
  QV_NUMPY_ORTHOPHOTO_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/photogrammetry/numpy_orthophoto.py")
