# Window correlation searches and grid area matching beside OpenCV's
# matchTemplate on the same rectangles.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_windowmatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_windowmatch.cpp
  LIBS quorvane_photogrammetry qv_testbed ${OpenCV_LIBS})
target_include_directories(bench_windowmatch SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${CMAKE_CURRENT_LIST_DIR}/support)
