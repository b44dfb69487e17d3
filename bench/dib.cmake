qv_add_bench(bench_dib
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dib/bench_dib.cpp
  LIBS quorvane_dib)
