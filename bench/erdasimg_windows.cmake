qv_add_bench(bench_erdasimg_windows
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/erdasimg/bench_windows.cpp
  LIBS quorvane_erdasimg)
