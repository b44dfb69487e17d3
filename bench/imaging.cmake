qv_add_bench(bench_sirds
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging/bench_sirds.cpp
  LIBS quorvane_imaging)
