# Text lists: x, y, z text imported to a points file and a match-pair file
# read, each beside the C library's fscanf reading the same file with the
# same format.
qv_add_bench(bench_text_lists
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tin/bench_text_lists.cpp
  LIBS quorvane_photogrammetry)
