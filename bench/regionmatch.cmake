# Region-to-area and multi-scale region matching beside OpenCV's masked
# matchTemplate on the same rectangles.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_regionmatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_regionmatch.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_regionmatch SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${CMAKE_CURRENT_LIST_DIR}/support)
