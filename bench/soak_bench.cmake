# The soak: the real pages and core driven for minutes at many times the
# normal rate, memory of the process tree at the start and the end
# (bench/soak_events.cpp; its figures are in RESULTS.md under "Soak").
if(VL_BUILD_SHELL)
  add_executable(soak_events ${CMAKE_CURRENT_LIST_DIR}/soak_events.cpp)
  target_link_libraries(soak_events PRIVATE vl_bench_shell vl_core vl_context)
endif()

# What the engine keeps per window, without our shell (see soak_window_churn.c).
if(VL_BUILD_SHELL)
  add_executable(soak_window_churn ${CMAKE_CURRENT_LIST_DIR}/soak_window_churn.c)
  target_compile_options(soak_window_churn PRIVATE ${VL_WARNINGS})
  target_link_libraries(soak_window_churn PRIVATE PkgConfig::GTKWEB)
endif()
