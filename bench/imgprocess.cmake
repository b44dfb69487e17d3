# Image operations on a 10,000 x 10,000 byte raster, each beside OpenCV's
# equivalent (single-threaded) in the same run.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_imgprocess
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging/bench_imgprocess.cpp
  LIBS quorvane_imaging ${OpenCV_LIBS})
target_include_directories(bench_imgprocess SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_include_directories(bench_imgprocess PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
