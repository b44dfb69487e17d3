# Descriptor-distance matching of 20,000 Harris corners per image of the
# test bed's normal pair beside OpenCV's brute-force matcher.
find_package(OpenCV REQUIRED COMPONENTS core features2d)
qv_add_bench(bench_structmatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_structmatch.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_structmatch SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${CMAKE_CURRENT_LIST_DIR}/support)
