# TIN/Pts Compare(Batch) of 10^6 check points on a 10^6-vertex TIN, end to
# end through the headless command driver, and the comparison step alone,
# beside scipy's Delaunay.find_simplex with barycentric heights (timed by
# bench/commands/scipy_tin_heights.py) in the same run; the heights of the
# command's log are checked against scipy's.
qv_add_bench(bench_tin_compare
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands/bench_tin_compare.cpp
  LIBS quorvane_commands)
target_compile_definitions(bench_tin_compare PRIVATE
  QV_SCIPY_HEIGHTS_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/commands/scipy_tin_heights.py")
