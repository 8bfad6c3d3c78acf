# Time-scale stage: a plain runner for bench/compare_timescale.sh (speed against rubberband and
# soundstretch on the same input, and the fundamental of every result).
add_executable(bench_timescale_run ${CMAKE_CURRENT_LIST_DIR}/timescale_run.cpp)
target_link_libraries(bench_timescale_run PRIVATE talvo_dsp)
target_include_directories(bench_timescale_run PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_timescale_run PRIVATE TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
