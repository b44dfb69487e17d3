# qvrun: runs one command of the TIN window's analysis menus headless with
# the scripted backend (answers from the command line or a file) and prints
# the transcript and the files written; qvrun --list prints the command table.
if(TARGET quorvane_commands)
  add_executable(qvrun ${CMAKE_CURRENT_LIST_DIR}/qvrun.cpp)
  target_link_libraries(qvrun PRIVATE quorvane_commands)
  # The sanitizer build's qvrun serves the tests only, which start it some
  # hundreds of times.
  if(QV_SANITIZE)
    qv_link_without_pie(qvrun)
  endif()
endif()
