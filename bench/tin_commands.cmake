# TIN > Create TIN run through the headless command driver (dialogs answered
# by the scripted backend) beside the bare CGAL triangulation of the same
# points, in one run.
if(TARGET quorvane_commands)
  if(NOT TARGET CGAL::CGAL)
    set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
    find_package(CGAL REQUIRED)
  endif()
  qv_add_bench(bench_tin_commands
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands/bench_tin_commands.cpp
    LIBS quorvane_commands quorvane_tin CGAL::CGAL)
  target_include_directories(bench_tin_commands PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tin)
endif()
