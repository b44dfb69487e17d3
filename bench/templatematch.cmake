# The template search (a 61 x 61 template over 200 x 200 positions) beside
# OpenCV's matchTemplate, and 10,000 least-squares refinements beside
# OpenCV's ECC alignment, both single-threaded.
find_package(OpenCV REQUIRED COMPONENTS core imgproc video)
qv_add_bench(bench_templatematch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogrammetry/bench_templatematch.cpp
  LIBS quorvane_photogrammetry ${OpenCV_LIBS})
target_include_directories(bench_templatematch SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
