add_executable(bench_refresh ${CMAKE_CURRENT_LIST_DIR}/refresh_bench.cpp)
target_link_libraries(bench_refresh PRIVATE talvo_mainwnd)
