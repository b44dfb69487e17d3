# Commands that make fresh output rasters (Gaussian Smooth, Gradient Image,
# Difference Image) on a 4000 x 4000 byte raster, each beside OpenCV on one
# thread with its own allocator and with numpy's.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
qv_add_bench(bench_fresh_outputs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging/bench_fresh_outputs.cpp
  LIBS quorvane_imaging quorvane_commands ${OpenCV_LIBS})
target_include_directories(bench_fresh_outputs SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
