# screenshots <folder>: saves PNGs of the main window with each of its three
# menus (no document, TIN window, image window) open, rendered under Qt's
# offscreen platform (for the README and for review).
if(TARGET quorvane_qtui)
  add_executable(screenshots ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp)
  target_link_libraries(screenshots PRIVATE quorvane_qtui)
  # The check of what an image window shows, shared with the Qt tests.
  target_include_directories(screenshots PRIVATE ${PROJECT_SOURCE_DIR}/tests/qt)
endif()
