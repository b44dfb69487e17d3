# qvsample <folder>: writes the small demonstration data set of the README's
# "Try it" walkthroughs (LiDAR points, a photo block with its project and
# DEM, a normal pair, an image of textured regions), made by the synthetic
# test bed, with a README.txt saying what each file is for (and a pair and a
# qvrun line for every matcher of the Matching menu).
if(TARGET qv_testbed)
  add_executable(qvsample ${CMAKE_CURRENT_LIST_DIR}/qvsample.cpp)
  target_link_libraries(qvsample PRIVATE qv_testbed quorvane_geometry)
endif()
