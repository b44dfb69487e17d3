# Wavelet transforms of many long rows beside PyWavelets (through Python).
qv_add_bench(bench_wavelet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging/bench_wavelet.cpp
  LIBS quorvane_imaging)
target_include_directories(bench_wavelet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
