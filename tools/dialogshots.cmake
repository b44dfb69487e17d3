# dialogshots <folder>: saves a PNG of every parameter dialog, rendered by the
# Qt backend under the offscreen platform (for the README and for review).
if(TARGET quorvane_qtui)
  add_executable(dialogshots ${CMAKE_CURRENT_LIST_DIR}/dialogshots.cpp)
  target_link_libraries(dialogshots PRIVATE quorvane_qtui)
endif()
