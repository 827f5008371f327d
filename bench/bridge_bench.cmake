# The shell's benchmarks: the bridge round trip (Google Benchmark figures, run
# by measure_resources.py with the others) and the compositing probe behind
# the acceleration policy (a plain program; see bridge_compositing.md).
if(VL_BUILD_SHELL)
  add_library(vl_bench_shell STATIC ${CMAKE_CURRENT_LIST_DIR}/bridge_common.cpp)
  target_link_libraries(vl_bench_shell PUBLIC vl_options vl_shell_gtk vl_test_support)

  add_executable(bench_bridge ${CMAKE_CURRENT_LIST_DIR}/bridge_roundtrip.cpp)
  target_link_libraries(bench_bridge PRIVATE vl_bench_shell benchmark::benchmark)

  add_executable(vl_compositing_probe ${CMAKE_CURRENT_LIST_DIR}/bridge_compositing.cpp)
  target_link_libraries(vl_compositing_probe PRIVATE vl_bench_shell)
endif()
