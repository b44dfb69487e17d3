qv_add_bench(bench_numerics
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/numerics/bench_linear_algebra.cpp
          ${CMAKE_CURRENT_LIST_DIR}/numerics/bench_window.cpp
  LIBS quorvane_numerics)
target_include_directories(bench_numerics PRIVATE ${PROJECT_SOURCE_DIR}/tests/numerics)
