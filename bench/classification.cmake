# ISODATA of a 10,000 x 10,000 byte raster beside OpenCV's histogram and
# table lookup (single-threaded) in the same run.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_isodata
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/classification/bench_isodata.cpp
  LIBS quorvane_classification ${OpenCV_LIBS})
target_include_directories(bench_isodata SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_include_directories(bench_isodata PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
