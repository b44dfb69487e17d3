# Graph-based segmentation beside scikit-image (through Python) and, where
# its contrib module is installed, OpenCV's ximgproc.
qv_add_bench(bench_segmentation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/segmentation/bench_segmentation.cpp
  LIBS quorvane_segmentation)
target_include_directories(bench_segmentation PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
find_package(OpenCV QUIET COMPONENTS core ximgproc)
if(OpenCV_FOUND)
  target_link_libraries(bench_segmentation PRIVATE opencv_core opencv_ximgproc)
  target_include_directories(bench_segmentation SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(bench_segmentation PRIVATE QV_HAVE_XIMGPROC)
endif()
