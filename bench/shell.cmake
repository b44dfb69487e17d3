# The TIN window's repaint: culled drawing at 1:1 and at full extent beside
# stroking every edge, through the Qt painter.
if(TARGET quorvane_qtui)
  qv_add_bench(bench_tinview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/bench_tinview.cpp
    LIBS quorvane_qtui)
endif()
